#include "plugin/report_import.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/schema/storage.h"
#include "database/store/cache_pool.h"
#include "database/store/gdf_exception.h"
#include "database/store/indirect_page_reader.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/transaction.h"
#include "lists/text_utils.h"
#include "platform/component/strings.h"
#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "texttable/byte_scan.h"
#include "texttable/file_data.h"
#include "texttable/table_files.h"
#include "texttable/txt_dataset.h"

namespace {

// Temporary databases of a rebuild: "~PrivateTlkReport." and six characters.
constexpr const char* kTempPrefix = "~PrivateTlkReport.";

// An error's text as the user reads it (UTF-8), with the table's file (a
// path, UTF-8) named as the system spells it: an engine text holds a name
// the code page cannot spell with "?" for what it lacks.
std::string TextNaming(const std::string& path, const std::exception& e) {
  std::string text = ExceptionTextUtf8(e);
  const std::string lossy = text::Cp1252ToUtf8(text::Utf8ToCp1252(path));
  if (lossy == path) return text;
  for (std::size_t at = text.find(lossy); at != std::string::npos; at = text.find(lossy, at + path.size()))
    text.replace(at, lossy.size(), path);
  return text;
}

// The message of a failure (UTF-8) with the table file in front (once).
std::string Named(const std::string& path, const std::string& message) {
  if (message.find(path) != std::string::npos) return message;
  return path + ": " + message;
}

// The table cannot be copied (a damaged header or record, a read that
// fails, a definition or record the database refuses): it is left out, the
// database itself is not at fault. Its message names the file (UTF-8).
TELVANTO_EXCEPTION(ETableNotCopied, EDatabaseError);

[[noreturn]] void NotCopied(std::string utf8) { throw ETableNotCopied(TMessageText::FromUtf8(std::move(utf8))); }

// A name as a notice quotes it (engine text): a long one is cut.
std::string Quoted(const std::string& name) {
  constexpr std::size_t kShown = 24;
  return "\"" + (name.size() > kShown ? name.substr(0, kShown) + "\x85" : name) + "\"";
}

// The system's reason of a file error the database raised (UTF-8), else
// empty.
std::string FileReason(const std::exception& e) {
  const auto* file = dynamic_cast<const TFileErrorReason*>(&e);
  return file && !file->Reason().empty()
             ? "die Berichtsdatenbank kann nicht geschrieben werden: " + text::Cp1252ToUtf8(file->Reason())
             : std::string();
}

// Why the database refused something, in the user's words (UTF-8): its own
// messages are internals in English, kept behind the words for whoever
// helps.
std::string Cause(const std::exception& e) {
  if (std::string reason = FileReason(e); !reason.empty()) return reason;
  if (dynamic_cast<const EGdfException*>(&e) || dynamic_cast<const EAssertionFailed*>(&e))
    return "die Berichtsdatenbank nimmt sie nicht auf (interner Fehler: " + ExceptionTextUtf8(e) + ")";
  return ExceptionTextUtf8(e);
}

// Why the database refused a table's definition (UTF-8).
std::string DefinitionCause(const std::exception& e, const std::vector<TReportImport::Column>& columns) {
  const auto* large = dynamic_cast<const EGdfTooLarge*>(&e);
  if (!large) {
    if (std::string reason = FileReason(e); !reason.empty()) return reason;
    return "die Tabelle kann in der Berichtsdatenbank nicht angelegt werden (interner Fehler: " + ExceptionTextUtf8(e) +
           ")";
  }
  std::string longest;
  for (const TReportImport::Column& c : columns)
    if (c.Name.size() > longest.size()) longest = c.Name;
  return "die Spaltennamen sind zusammen zu lang für die Berichtsdatenbank: die Tabellenbeschreibung wäre " +
         std::to_string(large->Size()) + " Bytes groß, erlaubt sind " + std::to_string(large->Limit()) +
         " Bytes (der längste Spaltenname, " + text::Cp1252ToUtf8(Quoted(longest)) + ", hat " +
         std::to_string(longest.size()) + " Zeichen). Bitte kürzen Sie die Spaltennamen";
}

// Why the database refused a record (UTF-8).
std::string RecordCause(const std::exception& e) {
  if (const auto* large = dynamic_cast<const EGdfTooLarge*>(&e))
    return "mit " + std::to_string(large->Size()) + " Bytes zu groß für die Berichtsdatenbank (erlaubt sind " +
           std::to_string(large->Limit()) + " Bytes). Bitte kürzen Sie seine Texte";
  return Cause(e);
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
    : db_(db), ta_(ta), import_(import) {
  // After a failed rebuild the file under the database's name is not what
  // the rebuild made (an older copy, or another window's): nothing reads it.
  db_.BeforeConnect = [this](TCustomConnection*) { RequireRebuilt(); };
}

TReportImport::~TReportImport() { db_.BeforeConnect = nullptr; }

namespace {

// Bytes of a table file read at a time: the header's first look, and the
// piece of record lines held while they are copied (a longer line grows it).
constexpr std::size_t kReadPiece = 256 * 1024;
// The rebuild's changed pages go out to a local file once there are this
// many (or they take half of the page cache's budget, if that is smaller):
// they are written while they are still cached (none is put aside and read
// back), and what the rebuild holds stays small whatever the table's size.
// The pages written again at each write-out (the last part-filled data
// page, index and page-table pages) cost some time, which a larger count
// would buy back with memory. The changed pages are counted every so many
// records.
constexpr std::int64_t kWriteOutPages = 16;
constexpr int kWriteCheckEvery = 64;

TGdfIndirectPageReader* ReaderOf(TGDataBase& db) {
  TGdfInTransStorage* storage = db.Storage();
  return storage ? storage->Reader() : nullptr;
}

// A local file takes the changed pages without a commit (see WriteOutAndLetGo).
bool WritesOutWithoutCommit(TGDataBase& db) {
  TGdfInTransStorage* storage = db.Storage();
  return storage && storage->Filer() && !storage->Filer()->Shadowed();
}

// A database that takes its pages only at a commit writes them out less
// often: a commit waits for the disk.
bool ChangedPagesAreDue(TGDataBase& db) {
  TGdfIndirectPageReader* reader = ReaderOf(db);
  if (!reader) return false;
  const std::int64_t changed = reader->DirtyPageCount();
  return 2 * changed >= TCachePool::Instance().Limit() || (changed >= kWriteOutPages && WritesOutWithoutCommit(db));
}

// Writes the changed pages out, then lets go of them: a table is written
// front to back, so its full pages are not wanted again, and the few that
// are (the last data page, the index path) are read back at once. The
// cache then holds little more than the changed pages of one write.
//
// The writes go to new places in the file, as a commit's do, but without a
// commit: the new database is a local temporary file that takes its name
// only when every table is in, and each table ends with a commit, so a
// rebuild that stops midway leaves nothing that is ever read, and the
// synchronised commits (two waits for the disk each) are not spent on it.
// A database on a server takes its pages at a commit alone.
void WriteOutAndLetGo(TGTransaction& ta, TGDataBase& db) {
  if (WritesOutWithoutCommit(db))
    db.Storage()->Flush();
  else
    ta.Commit();
  if (TGdfIndirectPageReader* reader = ReaderOf(db)) reader->TrimCache(reader->CachedCount());
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Reads n bytes at offset (fewer only at the end of the file).
std::size_t ReadFully(const platform::TFileHandle& file, std::int64_t offset, char* to, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t r = file.ReadAt(offset + static_cast<std::int64_t>(got), to + got, n - got);
    if (r == 0) break;
    got += r;
  }
  return got;
}

// The end of the last whole line before end: just behind its last CR or LF
// (0 when there is none).
std::int64_t LastLineEnd(const platform::TFileHandle& file, std::int64_t end) {
  std::string piece;
  while (end > 0) {
    const std::int64_t from = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(kReadPiece));
    piece.resize(static_cast<std::size_t>(end - from));
    piece.resize(ReadFully(file, from, piece.data(), piece.size()));
    const std::size_t at = piece.find_last_of("\r\n");
    if (at != std::string::npos) return from + static_cast<std::int64_t>(at) + 1;
    end = from;
  }
  return 0;
}

}  // namespace

TReportImport::Snapshot TReportImport::ReadSnapshot(const std::string& path) const {
  Snapshot s;
  s.Path = path;
  s.Table = FileNameWithoutExt(path);
  const auto deadline = std::chrono::steady_clock::now() + lockRetry_;
  // The header's bytes, read until its "~" line is whole.
  std::string head;
  std::size_t pos = 0;
  bool ended = false;
  std::vector<std::string_view> lines;
  for (;;) {
    try {
      // Shared: the call server's appends go on while we read.
      s.File = platform::TFileHandle(path, platform::FileMode::ReadOnly);
      s.End = std::max<std::int64_t>(0, s.File.Size());
      char last = 0;
      if (s.End > 0 && ReadFully(s.File, s.End - 1, &last, 1) == 1 && !IsLineEnd(last) &&
          s.File.OpenElsewhere()) {
        // A line still being appended: it belongs to the next snapshot.
        s.End = LastLineEnd(s.File, s.End);
      }
      // The header: one "name:letter:size[:Sort]" line per column, then "~".
      // A line counts once its line end has been read (or the snapshot ends).
      std::size_t want = kReadPiece;
      for (;;) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(s.End, static_cast<std::int64_t>(want)));
        head.resize(size);
        head.resize(ReadFully(s.File, 0, head.data(), size));
        const bool all = head.size() == static_cast<std::size_t>(s.End) || head.size() < size;
        const std::string_view text(head);
        lines.clear();
        pos = 0;
        ended = false;
        bool whole = true;
        std::string_view line;
        std::size_t start = 0;
        while (NextLine(text, pos, line)) {
          const std::size_t end = start + line.size();
          if (!all && (end == text.size() || (text[end] == '\r' && end + 1 == text.size()))) {
            whole = false;
            break;
          }
          start = pos;
          if (line == "~") {
            ended = true;
            break;
          }
          lines.push_back(line);
        }
        if (ended || (whole && all)) break;
        want *= 2;
      }
      break;
    } catch (const EFileInUseError& e) {
      // Rewritten by its owner just now: that takes a moment.
      if (std::chrono::steady_clock::now() >= deadline)
        throw EFOpenError(TMessageText::FromUtf8(Named(path, TextNaming(path, e))));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const std::exception& e) {
      throw EFOpenError(TMessageText::FromUtf8(Named(path, TextNaming(path, e))));
    }
  }
  if (s.Empty()) return s;

  std::string header;
  bool rewritten = false;
  for (const std::string_view line : lines) {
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
  if (!ended) throw EDatabaseError(TMessageText::FromUtf8(path + ": Tabellenkopf ohne Abschlusszeile \"~\""));
  s.Header = rewritten ? header + "~\r\n" : head.substr(0, pos);
  s.HeaderLineFeeds = static_cast<std::size_t>(std::count(s.Header.begin(), s.Header.end(), '\n'));
  s.RecordsAt = static_cast<std::int64_t>(pos);
  return s;
}

namespace {

const char* const kIdentifierRule =
    "nur Buchstaben ohne Umlaute, Ziffern und \"_\", am Anfang keine Ziffer";

}  // namespace

std::string TReportImport::TableNameFault(const std::string& table) {
  if (!IsPlainIdentifier(table))
    return std::string("der Dateiname ist als Tabellenname der Berichtsdatenbank nicht erlaubt (") + kIdentifierRule +
           "); benennen Sie die Datei um";
  if (IsReservedName(table))
    return "der Tabellenname \"" + table + "\" ist ein Wort der Berichtsdatenbank selbst; benennen Sie die Datei um";
  if (IsReservedName("T" + table))
    return "die Berichtsdatenbank braucht zur Tabelle den Namen \"T" + table +
           "\", und der ist ein Wort der Datenbank selbst; benennen Sie die Datei um";
  return {};
}

std::string TReportImport::ColumnNameFault(const Snapshot& table) {
  std::set<std::string> columns;
  for (const Column& c : table.Columns) {
    if (!IsPlainIdentifier(c.Name))
      return "Spalte " + Quoted(c.Name) + ": der Name ist als Datenbankfeld nicht erlaubt (" + kIdentifierRule +
             "); benennen Sie die Spalte im Tabellenkopf um";
    if (!columns.insert(text::AsciiUpper(c.Name)).second)
      return "Spalte " + Quoted(c.Name) +
             ": der Name kommt in der Tabelle schon vor (Gro\xDF" "-/Kleinschreibung z\xE4" "hlt nicht); benennen Sie "
             "eine der Spalten im Tabellenkopf um";
  }
  return {};
}

std::vector<std::string> TReportImport::FilesWithUsableNames(const std::string& dataFolder) {
  const std::vector<std::string> files = platform::FindFiles(dataFolder, "*.tlk");
  const std::set<std::string> own(texttable::kOwnTableFiles.begin(), texttable::kOwnTableFiles.end());
  // The own tables' files as the programs spell them claim their names
  // first; then the others in byte order (as the case-insensitive lookup
  // of a name finds them).
  std::vector<std::string> ranked = files;
  std::stable_partition(ranked.begin(), ranked.end(), [&](const std::string& f) { return own.count(f) > 0; });
  std::map<std::string, std::string> claimed;  // schema name in capitals -> the file that has it
  std::set<std::string> kept;
  for (const std::string& name : ranked) {
    const std::string path = dataFolder + name;
    const std::string table = FileNameWithoutExt(name);
    if (const std::string fault = TableNameFault(table); !fault.empty()) {
      Skip(path, DamagedTableNotice(path, text::Cp1252ToUtf8(fault)));
      continue;
    }
    const std::string names[] = {table, "T" + table};
    const auto taken = std::find_if(std::begin(names), std::end(names),
                                    [&](const std::string& n) { return claimed.count(text::AsciiUpper(n)) > 0; });
    if (taken != std::end(names)) {
      const std::string keptPath = dataFolder + claimed[text::AsciiUpper(*taken)];
      Skip(path, path + ": der Name \"" + *taken + "\" ist in der Berichtsdatenbank schon an die Tabelle aus " +
                     keptPath +
                     " vergeben (Groß-/Kleinschreibung zählt dort nicht); übernommen wird jene Datei, diese wird "
                     "ausgelassen. Ist sie eine Kopie, entfernen Sie sie aus dem Datenordner; sonst benennen Sie sie "
                     "um.");
      continue;
    }
    for (const std::string& n : names) claimed[text::AsciiUpper(n)] = name;
    kept.insert(name);
  }
  std::vector<std::string> out;
  for (const std::string& name : files)
    if (kept.count(name)) out.push_back(name);
  return out;
}

std::string TReportImport::DefinitionScript(const Snapshot& table) {
  const std::string& t = table.Table;
  std::string script = "drop " + t + "; drop T" + t + "; create TGdfItemClass T" + t + " (";
  for (const Column& c : table.Columns) script += "\r\n" + FieldLine(c.Letter, c.Name);
  script += "\r\n);\r\ncreate table " + t + " on T" + t + ";";
  return script;
}

std::string TReportImport::EmptyTableNotice(const std::string& path) {
  return path + ": die Datei ist leer und hat keinen Tabellenkopf; sie wird nicht in die Berichtsdatenbank übernommen";
}

std::string TReportImport::DamagedTableNotice(const std::string& path, const std::string& error) {
  std::string text = Named(path, error);
  if (!text.ends_with('.')) text += '.';
  return text + " Die Tabelle wird nicht in die Berichtsdatenbank übernommen; Berichte über sie gehen erst wieder, "
                "wenn der Fehler behoben ist.";
}

std::vector<std::string> TReportImport::Notices() const {
  std::vector<std::string> notices;
  notices.reserve(skipped_.size());
  for (const Skipped& s : skipped_) notices.push_back(s.Message);
  return notices;
}

void TReportImport::Skip(const std::string& path, std::string message) {
  skipped_.push_back({FileNameWithoutExt(path), path, std::move(message)});
}

void TReportImport::ImportTextTable(const std::string& path) {
  skipped_.clear();
  std::vector<Snapshot> tables;
  tables.push_back(ReadSnapshot(path));
  if (tables.front().Empty()) {
    Skip(path, EmptyTableNotice(path));
    return;
  }
  for (const std::string& fault : {TableNameFault(tables.front().Table), ColumnNameFault(tables.front())})
    if (!fault.empty()) throw EDatabaseError(TMessageText::FromUtf8(path + ": " + text::Cp1252ToUtf8(fault)));
  // Into the connected database: a record that cannot be read stops the
  // table before its database table is dropped and made anew.
  OpenHeader(tables.front());
  ForEachRecord(tables.front(), [](const TFileData&, int) {});
  Import(tables.front());
}

void TReportImport::OpenHeader(const Snapshot& snapshot) {
  import_.Close();
  import_.SetReadOnly(true);
  import_.SetFullTableName(snapshot.Path);
  TRecordStore::Bytes header = TRecordStore::Allocate(snapshot.Header.size());
  std::memcpy(header.get(), snapshot.Header.data(), snapshot.Header.size());
  import_.SetSnapshot(std::move(header), snapshot.Header.size());
  try {
    import_.Open();
  } catch (const std::exception& e) {
    NotCopied(Named(snapshot.Path, TextNaming(snapshot.Path, e)));
  }
}

void TReportImport::ForEachRecord(Snapshot& snapshot, const std::function<void(const TFileData&, int)>& visit) const {
  // The records read as the data set reads them, a piece of the file at a
  // time; the piece is the records' arena while they are visited.
  const std::shared_ptr<TRecordStore> store = TRecordStore::FromDefs(import_.FieldDefs());
  std::size_t capacity = kReadPiece;
  store->bytes = TRecordStore::Allocate(capacity);
  std::int64_t at = snapshot.RecordsAt;
  std::size_t kept = 0;                                  // an unfinished line carried over
  std::size_t lineFeeds = snapshot.HeaderLineFeeds;  // LF bytes in front of the piece
  int row = 0;
  for (;;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(snapshot.End - at, static_cast<std::int64_t>(capacity - kept)));
    std::size_t got = 0;
    try {
      got = ReadFully(snapshot.File, at, store->bytes.get() + kept, want);
    } catch (const std::exception& e) {
      NotCopied(Named(snapshot.Path, TextNaming(snapshot.Path, e)));
    }
    at += static_cast<std::int64_t>(got);
    const bool last = at >= snapshot.End || got < want;
    store->size = kept + got;
    const std::string_view text = store->Text();
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = texttable::FindEither(text, pos, '\r', '\n');
      // A line counts once its line end is in (a CR may have its LF next).
      if (!last && (end == text.size() || (text[end] == '\r' && end + 1 == text.size()))) break;
      const std::size_t start = pos;
      pos = end == text.size() ? end : end + 1;
      if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      if (end == start) continue;  // an empty line is no record
      try {
        const TFileData record(store, start, end - start);
        visit(record, row);
      } catch (const EConvertError& e) {
        // Which table and which line (counted from the file's first line).
        const std::size_t lineNo =
            1 + lineFeeds + static_cast<std::size_t>(std::count(text.data(), text.data() + start, '\n'));
        NotCopied(Named(snapshot.Path, platform::ResolvePath(import_.FullTableName()) + ": Zeile " +
                                           std::to_string(lineNo) + ", " + TextNaming(snapshot.Path, e)));
      }
      ++row;
    }
    if (last && pos >= text.size()) break;
    lineFeeds += static_cast<std::size_t>(std::count(text.data(), text.data() + pos, '\n'));
    kept = text.size() - pos;
    if (kept == capacity) {
      // One line longer than the piece: room for it.
      capacity *= 2;
      TRecordStore::Bytes bigger = TRecordStore::Allocate(capacity);
      std::memcpy(bigger.get(), store->bytes.get(), kept);
      store->bytes = std::move(bigger);
    } else if (kept > 0) {
      std::memmove(store->bytes.get(), store->bytes.get() + pos, kept);
    }
  }
}

void TReportImport::Import(Snapshot& snapshot) {
  OpenHeader(snapshot);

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

  // Whatever fails from here on is this table's: the caller takes back what
  // was written of it.
  TGdfTable* table = nullptr;
  try {
    db_.ExecuteDDL(DefinitionScript(ordered));
    ta_.Commit();
    table = dynamic_cast<TGdfTable*>(db_.Storage()->OpenObject(snapshot.Table));
  } catch (const std::exception& e) {
    NotCopied(Named(snapshot.Path, DefinitionCause(e, ordered.Columns)));
  }
  if (!table)
    NotCopied(snapshot.Path + ": die Tabelle " + snapshot.Table +
                          " fehlt nach dem Anlegen in der Berichtsdatenbank");

  // Each record is read in one walk along its line; slot gives, for a
  // field's position in the record, its entry in copied (-1: not copied).
  std::vector<int> slot(static_cast<std::size_t>(import_.FieldDefs().Count()), -1);
  for (std::size_t k = 0; k < copied.size(); ++k)
    if (copied[k].index >= 0 && static_cast<std::size_t>(copied[k].index) < slot.size())
      slot[static_cast<std::size_t>(copied[k].index)] = static_cast<int>(k);
  std::vector<TValueSink> sinks(copied.size());
  bool bound = false;

  try {
    ForEachRecord(snapshot, [&](const TFileData& record, int row) {
      std::size_t at = copied.size();
      try {
        TGdfItemClass* cls = table->Insert(nullptr);
        if (!bound) {
          // Every insert fills the table's one item class: its fields once.
          for (std::size_t k = 0; k < copied.size(); ++k)
            sinks[k] = TValueSink(cls->FieldByName(copied[k].column.Name));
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
        if (at < copied.size()) where += ", Spalte " + text::Cp1252ToUtf8(copied[at].column.Name);
        NotCopied(where + ": " + RecordCause(e));
      }
      // The transaction's changed pages are written out now and then
      // instead of piling up until the table's end.
      if ((row + 1) % kWriteCheckEvery == 0 && ChangedPagesAreDue(db_)) WriteOutAndLetGo(ta_, db_);
    });
    db_.Storage()->Forget(table);
    table = nullptr;
    // The table's indexes and blobs are written as it is committed.
    ta_.Commit();
  } catch (const ETableNotCopied&) {
    if (table) db_.Storage()->Forget(table);
    throw;
  } catch (const std::exception& e) {
    if (table) db_.Storage()->Forget(table);
    NotCopied(Named(snapshot.Path, Cause(e)));
  }
}

void TReportImport::LeaveOut(const Snapshot& table, const std::string& error) {
  // What the table's transaction wrote goes, then what earlier write-outs
  // committed of it (dropping what is not there does nothing): the
  // database holds the tables before it, whole, and nothing of this one.
  try {
    if (TGdfTransaction* running = ta_.FindTransaction()) running->RollbackRetaining();
    db_.ExecuteDDL("drop " + table.Table + "; drop T" + table.Table + ";");
    ta_.Commit();
  } catch (const std::exception& e) {
    // The database itself fails: that ends the rebuild.
    std::string first = Named(table.Path, error);
    if (first.ends_with('.')) first.pop_back();
    throw EDatabaseError(
        TMessageText::FromUtf8(first + ". Danach kann die Berichtsdatenbank nicht bereinigt werden: " + Cause(e)));
  }
  Skip(table.Path, DamagedTableNotice(table.Path, error));
}

void TReportImport::Rebuild(const std::string& dataFolder) {
  dataFolder_ = dataFolder;
  refusal_.clear();
  try {
    BuildDatabase(dataFolder);
  } catch (const std::exception& e) {
    // Whatever file is there now, the rebuild did not make it.
    if (const auto* renewal = dynamic_cast<const EReportDatabaseNotRenewed*>(&e)) {
      refusal_ = "Die Berichtsdatenbank ist nicht aufgebaut. " + renewal->Explanation();
    } else {
      refusal_ = "Die Berichtsdatenbank ist nicht aufgebaut: " + ExceptionTextUtf8(e);
      if (!refusal_.ends_with('.')) refusal_ += '.';
      refusal_ += " Beheben Sie den Fehler; beim nächsten Öffnen des Fensters \"Telvanto Report\" wird sie neu aufgebaut.";
    }
    throw;
  }
}

void TReportImport::RequireRebuilt() const {
  if (!refusal_.empty()) throw EDatabaseError(TMessageText::FromUtf8(refusal_));
}

std::string TReportImport::FailureText(const std::exception& e) {
  const auto* renewal = dynamic_cast<const EReportDatabaseNotRenewed*>(&e);
  return renewal ? renewal->Explanation() : ExceptionTextUtf8(e);
}

std::string TReportImport::MissingTableReason(const std::string& table) {
  if (!refusal_.empty()) return text::Utf8ToCp1252(refusal_);
  // A table that is there is not missing, though a copy of it was left out.
  if (db_.Connected() && !table.empty()) {
    TStringList names;
    db_.GetTableNames(names);
    for (int i = 0; i < names.Count(); ++i)
      if (text::AsciiSameText(names.Strings(i), table)) return {};
  }
  // The file spelled as the report asks first.
  const std::string asked = text::Cp1252ToUtf8(table);
  for (const Skipped& s : skipped_)
    if (s.Table == asked) return text::Utf8ToCp1252(s.Message);
  for (const Skipped& s : skipped_)
    if (text::AsciiSameText(s.Table, asked)) return text::Utf8ToCp1252(s.Message);
  if (!db_.Connected()) return {};
  if (table.empty())
    return "Die Datenmenge nennt keine Tabelle der Berichtsdatenbank. Bitte w\xE4" "hlen Sie im Designer eine Tabelle.";
  return "Die Tabelle " + table + " gibt es in der Berichtsdatenbank nicht: im Datenordner " +
         text::Utf8ToCp1252(dataFolder_) + " liegt keine Datei " + table +
         ".tlk. Bitte w\xE4" "hlen Sie im Designer eine vorhandene Tabelle.";
}

namespace {

// The system's reason for err as the user reads it (UTF-8), without its
// closing full stop.
std::string ReasonText(int err) {
  std::string reason = text::Cp1252ToUtf8(platform::SystemErrorReason(err));
  while (reason.ends_with('.') || reason.ends_with(' ')) reason.pop_back();
  return reason;
}

// The other programs that have file open, as the system names them
// ("tlkreport (Prozess 4711)"). Another user's programs stay unknown to an
// ordinary user.
std::vector<std::string> ProgramsHolding(const std::string& file) {
  struct stat target {};
  if (::stat(file.c_str(), &target) != 0) return {};
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fds = "/proc/" + pid + "/fd/";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) continue;
    bool holds = false;
    while (const dirent* fd = ::readdir(dir)) {
      struct stat st {};
      if (fd->d_name[0] != '.' && ::stat((fds + fd->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        holds = true;
        break;
      }
    }
    ::closedir(dir);
    if (!holds) continue;
    // The program's name: a short line of the system's.
    char name[64] = {};
    ssize_t n = -1;
    if (const int f = ::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC); f >= 0) {
      n = ::read(f, name, sizeof name - 1);
      ::close(f);
    }
    std::string program(name, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!program.empty() && (program.back() == '\n' || program.back() == ' ')) program.pop_back();
    found.push_back((program.empty() ? std::string("ein Programm") : program) + " (Prozess " + pid + ")");
  }
  ::closedir(proc);
  return found;
}

// Why the report database target cannot be made anew, and what to do, as
// the user reads it (UTF-8). What is at target now is looked at first (a
// folder, a file another program holds); else err, the system's error
// number of the step that failed (0: none known).
std::string NotRenewedExplanation(const std::string& target, int err) {
  const std::string resolved = platform::ResolvePath(target);
  const std::string folder = platform::ExtractFilePath(target);
  struct stat st {};
  const bool there = ::lstat(resolved.c_str(), &st) == 0;
  std::string cause, advice;
  if (there && S_ISDIR(st.st_mode)) {
    cause = "an ihrer Stelle liegt ein Ordner";
    advice = "Entfernen Sie den Ordner oder benennen Sie ihn um";
  } else if (there && gdataset::DatabaseFileInUse(resolved)) {
    std::string holders;
    for (const std::string& h : ProgramsHolding(resolved)) holders += (holders.empty() ? "" : ", ") + h;
    cause = holders.empty() ? "sie ist von einem anderen Programm geöffnet (welchem, lässt sich nicht feststellen; es "
                              "läuft wohl unter einem anderen Benutzer)"
                            : "sie ist von einem anderen Programm geöffnet: " + holders;
    advice = "Schließen Sie das andere Fenster \"Telvanto Report\" über diesem Datenordner (oder beenden Sie jenes "
             "Programm)";
  } else if (err == EACCES || err == EPERM) {
    cause = "Ihnen fehlt das Recht, im Datenordner " + folder + " zu schreiben (" + ReasonText(err) + ")";
    advice = "Lassen Sie sich das Schreibrecht für diesen Ordner geben";
  } else if (err == EROFS) {
    cause = "der Datenordner " + folder + " liegt auf einem Datenträger, der nur gelesen werden kann (" +
            ReasonText(err) + ")";
    advice = "Sorgen Sie dafür, dass in den Datenordner geschrieben werden kann";
  } else if (err != 0) {
    cause = "im Datenordner " + folder + " kann nicht geschrieben werden (" + ReasonText(err) + ")";
    advice = "Beheben Sie die Ursache";
  } else {
    cause = "an ihrer Stelle ist inzwischen eine andere Datei entstanden";
    advice = "Schließen Sie andere Fenster \"Telvanto Report\" über diesem Datenordner";
  }
  return "Die Berichtsdatenbank " + target + " kann nicht neu angelegt werden: " + cause + ". " + advice +
         " und öffnen Sie das Fenster \"Telvanto Report\" dann erneut. Bis dahin werden keine Reports gedruckt: sie "
         "zeigten nicht die aktuellen Daten.";
}

}  // namespace

EReportDatabaseNotRenewed::EReportDatabaseNotRenewed(const std::string& file, std::string explanation)
    : EInOutError(TMessageText::FromUtf8(FormatMessage(gdataset::msg::CannotCreateDatabase, {file}) + "\n" + explanation)),
      explanation_(std::move(explanation)) {}

void TReportImport::RemoveOldDatabase(const std::string& target) {
  const std::string resolved = platform::ResolvePath(target);
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) != 0) return;  // none there
  if (S_ISDIR(st.st_mode) || gdataset::DatabaseFileInUse(resolved))
    throw EReportDatabaseNotRenewed(target, NotRenewedExplanation(target, 0));
  if (::unlink(resolved.c_str()) != 0) {
    const int err = errno;
    throw EReportDatabaseNotRenewed(target, NotRenewedExplanation(target, err));
  }
}

void TReportImport::BuildDatabase(const std::string& dataFolder) {
  db_.SetConnected(false);
  // What a killed rebuild left behind.
  for (const std::string& stale : platform::FindFiles(dataFolder, std::string(kTempPrefix) + "??????"))
    RemoveFile(dataFolder + stale);

  const std::string target = dataFolder + kReportDatabaseFile;
  db_.SetLocalFileName(target);
  RemoveOldDatabase(target);

  skipped_.clear();
  // A table that is empty, cannot be read, is damaged or has names the
  // database cannot take is named and left out; the others are copied (one
  // bad file, or a copy of a good one, does not cost every report).
  std::vector<Snapshot> tables;
  for (const std::string& name : FilesWithUsableNames(dataFolder)) {
    const std::string path = dataFolder + name;
    Snapshot table;
    try {
      table = ReadSnapshot(path);
    } catch (const Exception& e) {
      Skip(path, DamagedTableNotice(path, TextNaming(path, e)));
      continue;
    }
    if (table.Empty())
      Skip(path, EmptyTableNotice(path));
    else if (const std::string fault = ColumnNameFault(table); !fault.empty())
      Skip(path, DamagedTableNotice(path, text::Cp1252ToUtf8(fault)));
    else
      tables.push_back(std::move(table));
  }

  std::string temp;
  try {
    temp = platform::CreateTempFile(kTempPrefix, dataFolder);
  } catch (const EFileCreateError& e) {
    throw EReportDatabaseNotRenewed(target, NotRenewedExplanation(target, e.SystemError()));
  }
  try {
    db_.CreateDatabase(temp, false);
    db_.ConnectDatabase();
    for (Snapshot& t : tables) {
      try {
        Import(t);
      } catch (const ETableNotCopied& e) {
        LeaveOut(t, ExceptionTextUtf8(e));
      }
    }
    // The notices in the order of the files, as the folder lists them.
    std::stable_sort(skipped_.begin(), skipped_.end(),
                     [](const Skipped& a, const Skipped& b) { return a.Path < b.Path; });
    import_.Close();
    db_.SetConnected(false);
    errno = 0;
    if (!platform::RenameFile(temp, target)) {
      // Not replaced: what came meanwhile is looked at, else the system's reason.
      const int err = platform::PathExists(target) ? 0 : errno;
      throw EReportDatabaseNotRenewed(target, NotRenewedExplanation(target, err));
    }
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
