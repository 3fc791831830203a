/*
 * Carries out one command on a database file: it finds the command in a table, checks the number
 * of arguments, opens the store and branches to the method that does the work. Open builds the
 * filer, the page reader over it and the storage, which the other methods share through the
 * members, so it has to run before them. Record commands fetch their table with OpenTable,
 * position it by address or a scan, and write field changes back with Post. Commit then stores and
 * flushes until nothing is dirty, while an exception goes through Rollback and on to the caller.
 * Names and values are handled in code page 1252 and the listings are turned back into UTF-8.
 */
#include "tools/gdftool/gdf_tool.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "database/schema/persistent_factory.h"
#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "database/store/indirect_page_reader.h"
#include "database/store/local_filer.h"
#include "database/table/definition_language.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/store_check.h"
#include "database/table/table.h"
#include "lists/number_utils.h"
#include "platform/component/typinfo.h"
#include "platform/exception.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"

using namespace database;

namespace {
// Messages are expected in the database's code page, so callers convert UTF-8 paths before passing
// them. Being noreturn, it lets callers use a checked pointer or value right after the call.
[[noreturn]] void Fail(const std::string& message) { throw EGdfException(message, kCodeOrdinary); }

// The largest files a command reads whole: a definition script, and a
// blob's new contents.
constexpr std::int64_t kMaxScriptFile = std::int64_t{16} << 20;
constexpr std::int64_t kMaxBlobFile = std::int64_t{1} << 30;

// Raises on text that is not an address, so callers never position a table on a half-filled one.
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

// Ordinals carry no sign here of being a boolean, so the names are listed. A boolean added to
// kShownProperties but not here would print as a number.
bool IsBooleanProperty(const std::string& name) {
  return name == "ixAscending" || name == "AllowDuplicates" || name == "ReuseSlots";
}

// Reads the value by name and takes just the kind from prop, which is why Schema can pass the
// descriptor of one header together with another header of the same class. Whatever is not
// tkString is read as an ordinal.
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

namespace {

// One row of the command table, which drives the lookup, the argument check, the open mode, the
// path handling and the usage text. Argument counts and PathArgument leave out FILE and the
// command itself.
struct TCommand {
  const char* Name;
  const char* Arguments;
  const char* Meaning;
  bool Reads;  // opens the file read-only and writes nothing
  std::size_t MinArgs;
  std::size_t MaxArgs;
  int PathArgument;  // the argument (after the command) that is a path; -1: none
};

// Marks a command without an upper limit; Run tests for it before comparing with MaxArgs.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

// A new row also needs a branch in Run, whose final else runs Verify for any name not tested
// before it. PathArgument counts from 0: in TABLE ADDRESS FIELD PATH the path is 3.
const TCommand kCommands[] = {
    {"create", "", "creates FILE as an empty database", false, 0, 0, -1},
    {"ddl", "SCRIPT|-", "runs a definition-language script, from a file or standard input (-)", false, 1, 1, 0},
    {"insert", "TABLE FIELD=VALUE...", "inserts a record and prints its address", false, 1, kAny, -1},
    {"edit", "TABLE ADDRESS FIELD=VALUE...", "changes fields of the record at ADDRESS, e.g. (3:0)", false, 2, kAny, -1},
    {"delete", "TABLE ADDRESS", "deletes the record at ADDRESS", false, 2, 2, -1},
    {"blob-write", "TABLE ADDRESS FIELD PATH", "stores the file PATH in the blob field FIELD of a record", false, 4, 4, 3},
    {"blob-read", "TABLE ADDRESS FIELD PATH", "writes the blob field FIELD of a record to the file PATH", true, 4, 4, 3},
    {"dump", "TABLE [INDEX]", "prints every record of TABLE, in the order of INDEX when given", true, 1, 2, -1},
    {"schema", "", "prints the schema objects", true, 0, 0, -1},
    {"verify", "", "checks pages, lists, records, indexes and blobs; prints each problem, exit code 1 when any",
     true, 0, 0, -1},
};

// The match is exact, including case. The result points into the static table and is null for an
// unknown name.
const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& c : kCommands)
    if (name == c.Name) return &c;
  return nullptr;
}

std::string Synopsis(const TCommand& c) {
  std::string text = c.Name;
  if (*c.Arguments) text += std::string(" ") + c.Arguments;
  return text;
}

}  // namespace

std::string TGdfTool::Usage() {
  std::string text =
      "usage: gdftool FILE COMMAND [ARGUMENT...]\n"
      "       gdftool --help\n"
      "\n"
      "Commands:\n";
  // The widest synopsis is measured first so the meanings line up, and the padding below cannot go
  // under two. The widest is blob-write with 35 characters, so schema with 6 gets 35 + 2 - 6 = 31
  // spaces.
  std::size_t width = 0;
  for (const TCommand& c : kCommands) width = std::max(width, Synopsis(c).size());
  for (const TCommand& c : kCommands) {
    const std::string synopsis = Synopsis(c);
    text += "  " + synopsis + std::string(width + 2 - synopsis.size(), ' ') + c.Meaning + "\n";
  }
  text +=
      "\n"
      "dump, schema, verify and blob-read open FILE read-only and leave it unchanged;\n"
      "the others run in one transaction, committed only when the command succeeds.\n"
      "Errors go to standard error, with exit code 1.\n";
  return text;
}

TGdfTool::TGdfTool(std::ostream& out) : out_(out) {}

// The storage holds on to the reader given to it in Open, so it is detached before the reader
// goes. Both are null when Run ended before opening a file, for instance after --help.
TGdfTool::~TGdfTool() {
  if (storage_) storage_->DetachReader();
  reader_.reset();
  storage_.reset();
}

// Creating demands that the file is absent and any other command that it is there, so create
// cannot overwrite a database and a mistyped name does not make a new one. Run calls this outside
// its own try block, hence the rollback here when loading the storage fails.
void TGdfTool::Open(const std::string& file, bool create, bool readOnly) {
  const bool exists = std::filesystem::exists(file);
  if (create && exists) Fail("File exists: " + text::Utf8ToCp1252(file));
  if (!create && !exists) Fail("File not found: " + text::Utf8ToCp1252(file));
  filer_ = std::make_shared<TGdfLocalFiler>(file, readOnly, "GDFTOOL");
  reader_ = std::make_unique<TGdfIndirectPageReader>(filer_);
  storage_ = std::make_unique<TGdfStorage>();
  reader_->Begin(storage_.get(), nullptr, readOnly);
  try {
    storage_->Open(reader_.get());
    reader_->BeginWrite();  // nothing for a read-only transaction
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
    // Tested after the flush, because the flush itself can dirty headers again. Round 0 never ends
    // the loop, so at least two rounds run.
    if (round >= 1 && !storage_->HasDirtyHeaders() && reader_->DirtyPageCount() == 0) break;
  }
  reader_->EndTransaction(false);
}

void TGdfTool::EndRead() { reader_->EndTransaction(false); }

void TGdfTool::Rollback() {
  try {
    reader_->Flush(kFlushDropChanged);
    reader_->TrimNow();
    reader_->Rollback();
  } catch (...) {
    // Called on the way out of a failure, which is what the user is told
    // (rethrown by the caller); nothing uncommitted ever reaches the file.
  }
}

// Help is looked for in the first two arguments, so it works with or without FILE; further on,
// --help is an ordinary argument. Calls with a wrong form raise EGdfToolUsage before the file is
// touched.
int TGdfTool::Run(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size() && i < 2; ++i)
    if (args[i] == "--help" || args[i] == "-h") {
      out_ << Usage();
      return 0;
    }
  if (args.empty()) throw EGdfToolUsage("No file and no command given");
  if (args.size() < 2) throw EGdfToolUsage("No command given");
  const std::string& file = args[0];
  const TCommand* command = FindCommand(args[1]);
  if (!command) throw EGdfToolUsage("Unknown command: " + text::Utf8ToCp1252(args[1]));
  // The command's arguments in the database's code page, but for a path.
  std::vector<std::string> rest;
  // Position i - 2 is the index within rest. For blob-write, args[5] has index 3, equal to
  // PathArgument, and stays UTF-8 for the file system; the table, address and field before it are
  // converted. With -1 nothing matches and all are converted.
  for (std::size_t i = 2; i < args.size(); ++i)
    rest.push_back(static_cast<int>(i - 2) == command->PathArgument ? args[i] : text::Utf8ToCp1252(args[i]));
  if (rest.size() < command->MinArgs || (command->MaxArgs != kAny && rest.size() > command->MaxArgs))
    throw EGdfToolUsage("Wrong arguments: gdftool FILE " + Synopsis(*command));
  const std::string name = command->Name;
  // Handled apart because it is the one command that needs FILE to be absent. Committing straight
  // after the open writes the empty database.
  if (name == "create") {
    Open(file, true, false);
    Commit();
    return 0;
  }
  Open(file, false, command->Reads);
  int code = 0;
  try {
    if (name == "ddl") {
      Ddl(rest[0]);
    } else if (name == "insert") {
      Insert(rest);
    } else if (name == "edit") {
      Edit(rest);
    } else if (name == "delete") {
      Delete(rest);
    } else if (name == "blob-write") {
      BlobWrite(rest);
    } else if (name == "blob-read") {
      BlobRead(rest);
    } else if (name == "dump") {
      Dump(rest);
    } else if (name == "schema") {
      Schema();
    } else {
      code = Verify();
    }
    // Ending the transaction inside the try block means that a failing commit is rolled back as
    // well. Problems found by verify are a result, not an exception, so that transaction ends
    // normally.
    if (command->Reads)
      EndRead();
    else
      Commit();
  } catch (...) {
    Rollback();
    throw;
  }
  return code;
}

// The child is looked up and its type checked before it is opened: a missing name and an object
// that is not a table give the same message, and the static_cast relies on this check.
TGdfTable& TGdfTool::OpenTable(const std::string& name) {
  if (!dynamic_cast<TGdfTable*>(storage_->ChildByName(name))) Fail("Unknown Table: " + name);
  return *static_cast<TGdfTable*>(storage_->OpenObject(name));
}

void TGdfTool::Ddl(const std::string& source) {
  std::string script;
  if (source == "-") {
    script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // The size limit applies to files; standard input is read to its end.
    std::optional<std::string> bytes = platform::ReadWholeFile(source, kMaxScriptFile);
    if (!bytes) Fail("Cannot read " + text::Utf8ToCp1252(source));
    script = std::move(*bytes);
  }
  // A script is a text file: UTF-8 when its bytes are, else the code page.
  storage_->ExecuteDDL(text::QStringToCp1252(text::TextFileToQString(script)));
}

namespace {
// Splits at the first equals sign, so Note=a=b sets Note to a=b, and Note= sets it to the empty
// text. Pairs apply in order, and a later pair for the same field replaces the earlier value. The
// table must already be in insert or edit state; an error leaves before the caller's Post.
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

// The address is read after Post, when the record has been stored. With TABLE alone, a record is
// posted without setting any field.
void TGdfTool::Insert(const std::vector<std::string>& args) {
  TGdfTable& t = OpenTable(args[0]);
  t.Insert(nullptr);
  SetFields(t, args, 1);
  t.Post();
  out_ << AddressToText(t.CurrentAddress()) << "\n";
}

// The position must be set before Edit, which works on the current record. Pairs start at 2, after
// TABLE and ADDRESS.
void TGdfTool::Edit(const std::vector<std::string>& args) {
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  t.Edit();
  SetFields(t, args, 2);
  t.Post();
}

void TGdfTool::Delete(const std::vector<std::string>& args) {
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  t.DeleteCurrent(false);
}

namespace {
// A dynamic_cast of null gives null, so an unknown field and a field of another type end in the
// same message.
TGdfBlobField& BlobFieldOf(TGdfTable& t, const std::string& name) {
  auto* f = dynamic_cast<TGdfBlobField*>(t.FieldByName(name));
  if (!f) Fail("Not a blob field: " + name);
  return *f;
}
}  // namespace

void TGdfTool::BlobWrite(const std::vector<std::string>& args) {
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  t.Edit();
  const std::optional<std::string> content = platform::ReadWholeFile(args[3], kMaxBlobFile);
  if (!content) Fail("Cannot read " + text::Utf8ToCp1252(args[3]));
  BlobFieldOf(t, args[2]).WriteBlob(*content);
  t.Post();
}

void TGdfTool::BlobRead(const std::vector<std::string>& args) {
  TGdfTable& t = OpenTable(args[0]);
  t.Provider()->SetAddress(ParseAddress(args[1]));
  if (t.Eof()) Fail("No record at " + args[1]);
  // The blob is read before the target is opened, as opening truncates it: a missing record or a
  // wrong field leaves an existing file as it was. A failed open is caught by the test after the
  // write, since writing to an unopened stream sets its error state.
  const std::string content = BlobFieldOf(t, args[2]).ReadBlob();
  std::ofstream out(args[3], std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) Fail("Cannot write " + text::Utf8ToCp1252(args[3]));
}

// Index names match without regard to ASCII case. Null fields are left out, so a line looks like
// (3:0) Name=Ann;City=Rome, and a record without a class shows just its address. Semicolons inside
// values are not escaped.
void TGdfTool::Dump(const std::vector<std::string>& args) {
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
    out_ << text::Cp1252ToUtf8(line + " " + values) << "\n";
  }
}

// Walks the object tree depth first with an explicit stack. Children are pushed last to first so
// that they come off in their stored order: A with children A1 and A2, followed by B, prints A,
// A1, A2, B, with A1 and A2 indented by two spaces.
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
      // Compares with a newly made object of the same class. When the factory gives none, or its
      // header lacks the property, the value is printed.
      if (fresh && GetPropInfo(fresh->Header(), name) && PropertyText(fresh->Header(), *prop, name) == value)
        continue;
      if (!props.empty()) props += ";";
      props += std::string(name) + "=" + value;
    }
    if (!props.empty()) line += " [" + props + "]";
    out_ << text::Cp1252ToUtf8(line) << "\n";
    for (int i = obj->ObjectsCount() - 1; i >= 0; --i) stack.emplace_back(obj->Child(i), depth + 1);
  }
}

int TGdfTool::Verify() {
  TGdfStoreCheck check(*storage_, [this](const std::string& problem) { out_ << text::Cp1252ToUtf8(problem) << "\n"; });
  return check.Run() > 0 ? 1 : 0;
}
