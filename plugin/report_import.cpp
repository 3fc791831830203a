#include "plugin/report_import.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/schema/storage.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/transaction.h"
#include "lists/text_utils.h"
#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "texttable/file_data.h"
#include "texttable/txt_dataset.h"

namespace {

// Temporary databases of a rebuild: "~PrivateTlkReport." and six characters.
constexpr const char* kTempPrefix = "~PrivateTlkReport.";

// The message of a failure with the table file in front (once).
std::string Named(const std::string& path, const std::string& message) {
  if (message.find(path) != std::string::npos) return message;
  return path + ": " + message;
}

bool IsKnownLetter(char c) { return c == 'C' || c == 'I' || c == 'B' || c == 'N' || c == 'D'; }

// The next line of text from pos (CR LF, CR or LF end it); false at the end.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t end = pos;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  line = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return true;
}

// Table names the definition language reads as its own words in a create
// statement, and the names the storage keeps for itself. (Inside a field
// list every identifier is a field name.)
bool IsReservedName(const std::string& name) {
  static const char* const kReserved[] = {"INDEX", "TABLE", "UNIQUE", "ON", "TGdfItemClass", "TBlobClassNode",
                                          "TBlobClass", "IDX_POSITION"};
  for (const char* r : kReserved)
    if (text::AsciiSameText(name, r)) return true;
  return false;
}

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string FieldLine(char letter, const std::string& name) {
  switch (letter) {
    case 'C': return "TGdfCharField " + name + ";";
    case 'I': return "TGdfIntegerField " + name + ";";
    case 'B': return "TGdfBooleanField " + name + ";";
    case 'N': return "TGdfFloatField " + name + ";";
    case 'D': return "TGdfDateTimeField " + name + ";";
    default: return {};
  }
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

// A database field a text-table column is copied into. Numbers, truth
// values and date-times go in through the field's typed setter, which
// stores what its variant conversion of the same value would, without
// building a variant per value.
class TValueSink {
public:
  TValueSink() = default;
  explicit TValueSink(TGdfField* field)
      : field_(field),
        integer_(dynamic_cast<TGdfIntegerField*>(field)),
        real_(dynamic_cast<TGdfFloatField*>(field)),
        boolean_(dynamic_cast<TGdfBooleanField*>(field)) {}

  // A null value leaves the field empty.
  void Store(const TxxField& v) const {
    if (!field_ || v.IsNull()) return;
    switch (v.DataType()) {
      case ftString:
      case ftMemo:
        field_->SetAsString(static_cast<const TxxStringField&>(v).GetValue());
        break;
      case ftInteger: {
        const std::int32_t x = static_cast<const TxxIntegerField&>(v).GetValue();
        integer_ ? integer_->SetValue(x) : field_->SetAsVariant(Variant(x));
        break;
      }
      case ftBoolean: {
        const bool x = static_cast<const TxxBooleanField&>(v).GetValue();
        boolean_ ? boolean_->SetValue(x) : field_->SetAsVariant(Variant(x));
        break;
      }
      case ftFloat: {
        const double x = static_cast<const TxxFloatField&>(v).GetValue();
        real_ ? real_->SetValue(x) : field_->SetAsVariant(Variant(x));
        break;
      }
      case ftDateTime: {
        const TDateTime x = static_cast<const TxxDateTimeField&>(v).GetValue();
        real_ ? real_->SetValue(x) : field_->SetAsVariant(Variant::FromDateTime(x));
        break;
      }
      default:
        break;
    }
  }

private:
  TGdfField* field_ = nullptr;
  TGdfIntegerField* integer_ = nullptr;
  TGdfFloatField* real_ = nullptr;
  TGdfBooleanField* boolean_ = nullptr;
};

}  // namespace

TReportImport::TReportImport(TGDataBase& db, TGTransaction& ta, TtxtDataset& import)
    : db_(db), ta_(ta), import_(import) {}

TReportImport::Snapshot TReportImport::ReadSnapshot(const std::string& path) const {
  Snapshot s;
  s.Path = path;
  s.Table = FileNameWithoutExt(path);
  const auto deadline = std::chrono::steady_clock::now() + lockRetry_;
  for (;;) {
    try {
      // Shared: the call server's appends go on while we read.
      platform::TFileHandle file(path, platform::FileMode::ReadOnly);
      const std::int64_t size = file.Size();
      // Straight into the buffer the data set's records will live in.
      const auto want = static_cast<std::size_t>(size > 0 ? size : 0);
      s.Text = TRecordStore::Allocate(want);
      std::size_t got = 0;
      while (got < want) {
        const std::size_t n = file.Read(s.Text.get() + got, want - got);
        if (n == 0) break;
        got += n;
      }
      s.Size = got;
      break;
    } catch (const EFileInUseError& e) {
      // Rewritten by its owner just now: that takes a moment.
      if (std::chrono::steady_clock::now() >= deadline) throw EFOpenError(Named(path, e.what()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const std::exception& e) {
      throw EFOpenError(Named(path, e.what()));
    }
  }
  std::string_view text(s.Text.get(), s.Size);
  if (!text.empty() && text.back() != '\n' && text.back() != '\r' && platform::FileInUse(path)) {
    // A line still being appended: it belongs to the next snapshot.
    const std::size_t end = text.find_last_of("\r\n");
    s.Size = end == std::string_view::npos ? 0 : end + 1;
    text = text.substr(0, s.Size);
  }

  // The header: one "name:letter:size[:Sort]" line per column, then "~".
  std::size_t pos = 0;
  std::string_view line;
  bool ended = false;
  std::string header;
  bool rewritten = false;
  while (NextLine(text, pos, line)) {
    if (line == "~") {
      ended = true;
      break;
    }
    Column c;
    const std::size_t first = line.find(':');
    c.Name = std::string(line.substr(0, first));
    std::string rest = first == std::string_view::npos ? std::string() : std::string(line.substr(first + 1));
    const std::size_t second = rest.find(':');
    const std::string letter = rest.substr(0, second);
    const std::string after = second == std::string::npos ? std::string() : rest.substr(second + 1);
    c.Letter = letter.empty() ? '\0' : letter[0];
    int size = 0;
    if (TryStrToInt(after.substr(0, after.find(':')), size)) c.Size = size;
    s.Columns.push_back(c);
    if (IsKnownLetter(c.Letter)) {
      header += std::string(line) + "\r\n";
    } else {
      // A column of another kind is not copied; the data set reads it as text.
      const std::size_t third = after.find(':');
      header += c.Name + ":C:0" + (third == std::string::npos ? std::string() : after.substr(third)) + "\r\n";
      rewritten = true;
    }
  }
  if (!ended) throw EDatabaseError(path + ": Tabellenkopf ohne Abschlusszeile \"~\"");
  if (rewritten) {
    header += "~\r\n";
    const std::string_view records = text.substr(pos);
    TRecordStore::Bytes changed = TRecordStore::Allocate(header.size() + records.size());
    std::memcpy(changed.get(), header.data(), header.size());
    std::memcpy(changed.get() + header.size(), records.data(), records.size());
    s.Text = std::move(changed);
    s.Size = header.size() + records.size();
  }
  return s;
}

void TReportImport::CheckNames(const std::vector<Snapshot>& tables) {
  std::set<std::string> schemaNames;
  for (const Snapshot& t : tables) {
    if (!IsPlainIdentifier(t.Table) || IsReservedName(t.Table) || IsReservedName("T" + t.Table))
      throw EDatabaseError(t.Path + ": der Tabellenname \"" + t.Table + "\" ist als Datenbankname nicht erlaubt");
    for (const std::string& name : {t.Table, "T" + t.Table})
      if (!schemaNames.insert(text::AsciiUpper(name)).second)
        throw EDatabaseError(t.Path + ": der Name \"" + name +
                             "\" kommt in der Berichtsdatenbank schon vor (Gro\xDF" "-/Kleinschreibung z\xE4" "hlt nicht)");
    std::set<std::string> columns;
    for (const Column& c : t.Columns) {
      if (!IsPlainIdentifier(c.Name))
        throw EDatabaseError(t.Path + ": Spalte \"" + c.Name + "\": der Name ist als Datenbankfeld nicht erlaubt");
      if (!columns.insert(text::AsciiUpper(c.Name)).second)
        throw EDatabaseError(t.Path + ": Spalte \"" + c.Name +
                             "\": der Name kommt in der Tabelle schon vor (Gro\xDF" "-/Kleinschreibung z\xE4" "hlt nicht)");
    }
  }
}

std::string TReportImport::DefinitionScript(const Snapshot& table) {
  const std::string& t = table.Table;
  std::string script = "drop " + t + "; drop T" + t + "; create TGdfItemClass T" + t + " (";
  for (const Column& c : table.Columns) script += "\r\n" + FieldLine(c.Letter, c.Name);
  script += "\r\n);\r\ncreate table " + t + " on T" + t + ";";
  return script;
}

void TReportImport::ImportTextTable(const std::string& path) {
  std::vector<Snapshot> tables;
  tables.push_back(ReadSnapshot(path));
  CheckNames(tables);
  Import(tables.front());
}

void TReportImport::Import(Snapshot& snapshot) {
  import_.Close();
  import_.SetReadOnly(true);
  import_.SetFullTableName(snapshot.Path);
  import_.SetSnapshot(std::move(snapshot.Text), snapshot.Size);
  try {
    import_.Open();
  } catch (const std::exception& e) {
    throw EDatabaseError(Named(snapshot.Path, e.what()));
  }

  // The columns in the data set's order (the field information may move them).
  struct Target {
    Column column;
    int index;  // in the record
  };
  Snapshot ordered;
  ordered.Path = snapshot.Path;
  ordered.Table = snapshot.Table;
  std::vector<Target> copied;
  for (TField* f : import_.Fields()) {
    Column c;
    for (const Column& col : snapshot.Columns)
      if (col.Name == f->FieldName()) c = col;
    ordered.Columns.push_back(c);
    if (IsKnownLetter(c.Letter)) copied.push_back({c, f->FieldNo() - 1});
  }

  try {
    db_.ExecuteDDL(DefinitionScript(ordered));
    ta_.Commit();
  } catch (const std::exception& e) {
    throw EDatabaseError(Named(snapshot.Path, e.what()));
  }
  auto* table = dynamic_cast<TGdfTable*>(db_.Storage()->OpenObject(snapshot.Table));
  if (!table) throw EDatabaseError(snapshot.Path + ": die Tabelle " + snapshot.Table + " fehlt in der Berichtsdatenbank");

  // Each record is read in one walk along its line; slot gives, for a
  // field's position in the record, its entry in copied (-1: not copied).
  std::vector<int> slot(static_cast<std::size_t>(import_.FieldDefs().Count()), -1);
  for (std::size_t k = 0; k < copied.size(); ++k)
    if (copied[k].index >= 0 && static_cast<std::size_t>(copied[k].index) < slot.size())
      slot[static_cast<std::size_t>(copied[k].index)] = static_cast<int>(k);
  std::vector<TValueSink> sinks(copied.size());
  bool bound = false;

  const int count = import_.ListCount();
  for (int row = 0; row < count; ++row) {
    const TFileData& record = *import_.RecordAt(row, false);
    std::size_t at = copied.size();
    try {
      TGdfItemClass* cls = table->Insert(nullptr);
      if (!bound) {
        // Every insert fills the table's one item class: its fields once.
        for (std::size_t k = 0; k < copied.size(); ++k) sinks[k] = TValueSink(cls->FieldByName(copied[k].column.Name));
        bound = true;
      }
      record.VisitValues([&](int i, const TxxField& v) {
        const int k = static_cast<std::size_t>(i) < slot.size() ? slot[static_cast<std::size_t>(i)] : -1;
        if (k < 0) return;
        at = static_cast<std::size_t>(k);
        sinks[at].Store(v);
      });
      at = copied.size();
      table->Post();
    } catch (const std::exception& e) {
      std::string where = snapshot.Path + ": Datensatz " + std::to_string(row + 1);
      if (at < copied.size()) where += ", Spalte " + copied[at].column.Name;
      db_.Storage()->Forget(table);
      throw EDatabaseError(where + ": " + e.what());
    }
  }
  db_.Storage()->Forget(table);
  ta_.Commit();
}

void TReportImport::Rebuild(const std::string& dataFolder) {
  db_.SetConnected(false);
  // What a killed rebuild left behind.
  for (const std::string& stale : platform::FindFiles(dataFolder, std::string(kTempPrefix) + "??????"))
    RemoveFile(dataFolder + stale);

  const std::string target = dataFolder + kReportDatabaseFile;
  db_.SetLocalFileName(target);
  if (platform::FileExists(target)) {
    const std::string resolved = platform::ResolvePath(target);
    if (gdataset::DatabaseFileInUse(resolved) || std::remove(resolved.c_str()) != 0)
      throw Exception(FormatMessage(gdataset::msg::CannotCreateDatabase, {target}));
  }

  std::vector<Snapshot> tables;
  for (const std::string& name : platform::FindFiles(dataFolder, "*.tlk"))
    tables.push_back(ReadSnapshot(dataFolder + name));
  CheckNames(tables);

  const std::string temp = platform::CreateTempFile(kTempPrefix, dataFolder);
  try {
    db_.CreateDatabase(temp, false);
    db_.ConnectDatabase();
    for (Snapshot& t : tables) Import(t);
    import_.Close();
    db_.SetConnected(false);
    if (!platform::RenameFile(temp, target))
      throw EInOutError(FormatMessage(gdataset::msg::CannotCreateDatabase, {target}));
  } catch (...) {
    try {
      import_.Close();
      db_.SetConnected(false);
    } catch (...) {
      // the first failure is the one to report
    }
    RemoveFile(temp);
    db_.SetLocalFileName(target);
    throw;
  }
  db_.SetLocalFileName(target);
  db_.ConnectDatabase();
}
