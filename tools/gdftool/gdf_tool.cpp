#include "tools/gdftool/gdf_tool.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "database/schema/persistent_factory.h"
#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "database/store/indirect_page_reader.h"
#include "database/store/local_filer.h"
#include "database/table/definition_language.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "lists/number_utils.h"
#include "platform/component/typinfo.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace database;

namespace {

std::string Utf8(const std::string& cp1252) { return text::Cp1252ToUtf8(cp1252); }

[[noreturn]] void Fail(const std::string& message) { throw EGdfException(message, kCodeOrdinary); }

GdfItemAddress ParseAddress(const std::string& text) {
  GdfItemAddress a;
  if (!TextToAddress(text, a)) Fail("Invalid Address: " + text);
  return a;
}

// The header properties schema prints, in this order, when they differ
// from a new object's.
const char* const kShownProperties[] = {"FieldIndex",    "ixAscending",     "DefSize",    "UserInfo",
                                        "DefaultValue",  "InterfaceAlias",  "BaseObjectClass", "Flags",
                                        "BaseStructureName", "Balance",     "AllowDuplicates", "ReuseSlots"};

bool IsBooleanProperty(const std::string& name) {
  return name == "ixAscending" || name == "AllowDuplicates" || name == "ReuseSlots";
}

std::string PropertyText(const TGHPersistentObject* header, const TPropInfo& prop, const std::string& name) {
  switch (prop.Kind) {
    case TTypeKind::tkString:
      return GetStrProp(header, name);
    default: {
      const std::int64_t v = GetOrdProp(header, name);
      if (IsBooleanProperty(name)) return v ? "True" : "False";
      return std::to_string(v);
    }
  }
}

}  // namespace

TGdfTool::TGdfTool(std::ostream& out) : out_(out) {}

TGdfTool::~TGdfTool() {
  if (storage_) storage_->DetachReader();
  reader_.reset();
  storage_.reset();
}

void TGdfTool::Open(const std::string& file, bool create) {
  const bool exists = std::filesystem::exists(file);
  if (create && exists) Fail("File exists: " + file);
  if (!create && !exists) Fail("File not found: " + file);
  filer_ = std::make_shared<TGdfLocalFiler>(file, false, "GDFTOOL");
  reader_ = std::make_unique<TGdfIndirectPageReader>(filer_);
  storage_ = std::make_unique<TGdfStorage>();
  reader_->Begin(storage_.get(), nullptr, false);
  try {
    storage_->Open(reader_.get());
    reader_->BeginWrite();
  } catch (...) {
    reader_->Rollback();
    throw;
  }
}

void TGdfTool::Commit() {
  // Writing pages changes the free list, whose header is then stored
  // again: repeat until a round leaves nothing behind.
  for (int round = 0; round < 8; ++round) {
    storage_->StoreSchemaChanges();
    reader_->Flush(kFlushCommit);
    if (round >= 1 && !storage_->HasDirtyHeaders() && reader_->DirtyPageCount() == 0) break;
  }
  reader_->EndTransaction(false);
}

void TGdfTool::Rollback() {
  try {
    reader_->Flush(kFlushDropChanged);
    reader_->TrimNow();
    reader_->Rollback();
  } catch (...) {
  }
}

int TGdfTool::Run(const std::vector<std::string>& args) {
  if (args.size() < 2) Fail("usage: gdftool FILE COMMAND ...");
  const std::string& file = args[0];
  const std::string& command = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "create") {
    Open(file, true);
    Commit();
    return 0;
  }
  static const char* const kCommands[] = {"ddl",  "insert", "edit",   "delete",
                                          "dump", "schema", "verify", "blob-write", "blob-read"};
  bool known = false;
  for (const char* c : kCommands) known = known || command == c;
  if (!known) Fail("Unknown command: " + command);
  Open(file, false);
  int code = 0;
  try {
    if (command == "ddl") {
      if (rest.size() != 1) Fail("usage: gdftool FILE ddl SCRIPT|-");
      Ddl(rest[0]);
    } else if (command == "insert") {
      Insert(rest);
    } else if (command == "edit") {
      Edit(rest);
    } else if (command == "delete") {
      Delete(rest);
    } else if (command == "blob-write") {
      BlobWrite(rest);
    } else if (command == "blob-read") {
      BlobRead(rest);
    } else if (command == "dump") {
      Dump(rest);
    } else if (command == "schema") {
      Schema();
    } else {
      code = Verify();
    }
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
  return code;
}

TGdfTable& TGdfTool::OpenTable(const std::string& name) {
  if (!dynamic_cast<TGdfTable*>(storage_->ChildByName(name))) Fail("Unknown Table: " + name);
  return *static_cast<TGdfTable*>(storage_->OpenObject(name));
}

void TGdfTool::Ddl(const std::string& source) {
  std::string script;
  if (source == "-") {
    script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) Fail("Cannot read " + source);
    script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  storage_->ExecuteDDL(text::Utf8ToCp1252(script));
}

namespace {
void SetFields(TGdfTable& table, const std::vector<std::string>& pairs, std::size_t from) {
  for (std::size_t i = from; i < pairs.size(); ++i) {
    const std::size_t eq = pairs[i].find('=');
    if (eq == std::string::npos) Fail("Expected FIELD=VALUE: " + pairs[i]);
    const std::string name = pairs[i].substr(0, eq);
    TGdfField* f = table.FieldByName(name);
    if (!f) Fail("Unknown Field " + name);
    f->SetAsString(pairs[i].substr(eq + 1));
  }
}
}  // namespace

void TGdfTool::Insert(const std::vector<std::string>& args) {
  if (args.empty()) Fail("usage: gdftool FILE insert TABLE F=V...");
  TGdfTable& t = OpenTable(args[0]);
  t.Insert(nullptr);
  SetFields(t, args, 1);
  t.Post();
  out_ << AddressToText(t.CurrentAddress()) << "\n";
}

void TGdfTool::Edit(const std::vector<std::string>& args) {
  if (args.size() < 2) Fail("usage: gdftool FILE edit TABLE ADDRESS F=V...");
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  t.Edit();
  SetFields(t, args, 2);
  t.Post();
}

void TGdfTool::Delete(const std::vector<std::string>& args) {
  if (args.size() != 2) Fail("usage: gdftool FILE delete TABLE ADDRESS");
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  t.DeleteCurrent(false);
}

namespace {
TGdfBlobField& BlobFieldOf(TGdfTable& t, const std::string& name) {
  auto* f = dynamic_cast<TGdfBlobField*>(t.FieldByName(name));
  if (!f) Fail("Not a blob field: " + name);
  return *f;
}
}  // namespace

void TGdfTool::BlobWrite(const std::vector<std::string>& args) {
  if (args.size() != 4) Fail("usage: gdftool FILE blob-write TABLE ADDRESS FIELD PATH");
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  t.Edit();
  std::ifstream in(args[3], std::ios::binary);
  if (!in) Fail("Cannot read " + args[3]);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BlobFieldOf(t, args[2]).WriteBlob(content);
  t.Post();
}

void TGdfTool::BlobRead(const std::vector<std::string>& args) {
  if (args.size() != 4) Fail("usage: gdftool FILE blob-read TABLE ADDRESS FIELD PATH");
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  if (t.Eof()) Fail("No record at " + args[1]);
  const std::string content = BlobFieldOf(t, args[2]).ReadBlob();
  std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) Fail("Cannot write " + args[3]);
}

void TGdfTool::Dump(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) Fail("usage: gdftool FILE dump TABLE [INDEX]");
  TGdfTable& t = OpenTable(args[0]);
  if (args.size() == 2) {
    TGdfIndex* order = nullptr;
    for (int i = 0; i < t.IndexCount(); ++i)
      if (text::AsciiSameText(t.GetIndex(i)->ObjectName(), args[1])) order = t.GetIndex(i);
    if (!order) Fail("Unknown Index: " + args[1]);
    t.SetActiveIndex(order);
  }
  for (t.First(); !t.Eof(); t.Next()) {
    std::string line = AddressToText(t.CurrentAddress());
    TGdfItemClass* cls = t.CurrentClass();
    std::string values;
    for (int i = 0; cls && i < cls->FieldCount(); ++i) {
      TGdfField* f = cls->Field(i);
      if (!f || f->IsNull()) continue;
      if (!values.empty()) values += ";";
      values += f->ObjectName() + "=" + f->GetAsString();
    }
    out_ << Utf8(line + " " + values) << "\n";
  }
}

void TGdfTool::Schema() {
  out_ << "SchemaVersion: " << VersionIntToStr(storage_->Hdr()->SchemaVersion()) << "\n";
  std::vector<std::pair<TGdfPersistentObject*, int>> stack;
  for (int i = storage_->ObjectsCount() - 1; i >= 0; --i) stack.emplace_back(storage_->Child(i), 0);
  while (!stack.empty()) {
    auto [obj, depth] = stack.back();
    stack.pop_back();
    std::string line(static_cast<std::size_t>(2 * depth), ' ');
    line += obj->ObjectName() + ": " + obj->ClassName();
    std::unique_ptr<TGdfPersistentObject> fresh = PersistentObjectFactory().CreatePersistent(obj->ClassName());
    std::string props;
    for (const char* name : kShownProperties) {
      const TPropInfo* prop = GetPropInfo(obj->Header(), name);
      if (!prop) continue;
      const std::string value = PropertyText(obj->Header(), *prop, name);
      if (fresh && GetPropInfo(fresh->Header(), name) && PropertyText(fresh->Header(), *prop, name) == value)
        continue;
      if (!props.empty()) props += ";";
      props += std::string(name) + "=" + value;
    }
    if (!props.empty()) line += " [" + props + "]";
    out_ << Utf8(line) << "\n";
    for (int i = obj->ObjectsCount() - 1; i >= 0; --i) stack.emplace_back(obj->Child(i), depth + 1);
  }
}

int TGdfTool::Verify() {
  int problems = 0;
  auto report = [&](const std::string& text) {
    out_ << Utf8(text) << "\n";
    ++problems;
  };
  if (const int dangling = storage_->VerifyIdIndex(false); dangling > 0)
    report("$ID: " + std::to_string(dangling) + " entries without their record");
  for (int i = 0; i < storage_->ObjectsCount(); ++i) {
    auto* tmpl = dynamic_cast<TGdfTable*>(storage_->Child(i));
    if (!tmpl) continue;
    if (tmpl->ObjectName() == "$BLOB") {
      // Every blob's chunks against its BlobSize, from the first chunk.
      TGdfTable* bt = storage_->BlobTable();
      if (!bt || bt->IndexCount() == 0) {
        report("$BLOB: not open");
        continue;
      }
      struct TBlob {
        std::int64_t Declared = -1, Stored = 0, Expected = 0;
        bool Gap = false;
      };
      std::map<std::string, TBlob> blobs;
      bt->SetActiveIndex(bt->GetIndex(0));
      for (bt->First(); !bt->Eof(); bt->Next()) {
        const std::string id = bt->FieldByName("BlobID")->GetAsString();
        TBlob& b = blobs[id];
        const auto pos = static_cast<TGdfIntegerField*>(bt->FieldByName("Position"))->GetValue();
        const auto len = static_cast<std::int64_t>(static_cast<TGdfByteArrayField*>(bt->FieldByName("Data"))->GetBytes().size());
        if (pos == 0 && bt->CurrentClass()->FieldByName("BlobSize"))
          b.Declared = static_cast<TGdfIntegerField*>(bt->FieldByName("BlobSize"))->GetValue();
        if (pos != b.Expected) b.Gap = true;
        b.Expected = pos + len;
        b.Stored += len;
      }
      bt->SetActiveIndex(nullptr);
      for (const auto& [id, b] : blobs) {
        if (b.Declared < 0) report("Blob " + id + ": no first chunk");
        else if (b.Gap || b.Declared != b.Stored)
          report("Blob " + id + ": BlobSize " + std::to_string(b.Declared) + ", chunks hold " + std::to_string(b.Stored));
      }
    }
    std::unique_ptr<TGdfPersistentObject> owned = storage_->ExtractOpened(storage_->OpenObject(tmpl->ObjectName()));
    auto* t = static_cast<TGdfTable*>(owned.get());
    for (int k = 0; k < t->IndexCount(); ++k) {
      TGdfIndex* ix = t->GetIndex(k);
      std::int64_t records = 0;
      for (t->First(); !t->Eof(); t->Next()) {
        if (!t->CurrentClass() || !t->CurrentClass()->InheritsFrom(ix->CoveredClass())) continue;
        ++records;
        if (!ix->HoldsCurrentRecord())
          report("Index " + ix->FullName() + ": no entry for record " + AddressToText(t->CurrentAddress()));
      }
      if (records != ix->Count())
        report("Index " + ix->FullName() + ": " + std::to_string(ix->Count()) + " entries for " +
               std::to_string(records) + " records");
    }
  }
  return problems > 0 ? 1 : 0;
}
