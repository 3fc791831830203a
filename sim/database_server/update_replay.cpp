/*
 * Turns the pages of a client's update list into entries and replays them on a storage. When the
 * storage's filer is a local one, its fixup list then drives a second pass, which points
 * references at the addresses their target records were relocated to. That pass must follow the
 * complete replay, because a reference may name a record that a later entry inserts.
 */
#include "sim/database_server/update_replay.h"

#include "database/store/local_filer.h"
#include "database/table/table.h"
#include "database/transaction/fixup_objects.h"
#include "database/transaction/transaction.h"

using namespace database;

namespace dbserver {

std::vector<TUpdateListEntry> ParseUpdatePages(const std::vector<std::vector<std::uint8_t>>& pages) {
  std::vector<TUpdateListEntry> out;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const std::string_view page(reinterpret_cast<const char*>(pages[n].data()), pages[n].size());
    if (!AppendUpdatePageEntries(page, out))
      throw EGdfException("Update list page %d damaged", kCodeOrdinary, static_cast<int>(n));
  }
  return out;
}

namespace {

// The opened table that holds the record (a template is opened for use).
TGdfTable* TableOfRecord(TGdfInTransStorage& storage, const GdfItemAddress& record) {
  TGdfTable* table = storage.OpenedTableOfItem(record);
  if (table && table->IsTemplate()) table = storage.OpenedObjectByName(table->ObjectName());
  if (!table) throw EGdfException("Unknown record at %s", kCodeOrdinary, AddressToText(record).c_str());
  return table;
}

}  // namespace

void ReplayUpdates(TGdfInTransStorage& storage, const std::vector<TUpdateListEntry>& entries) {
  // Fixups come from a local filer; with another kind of filer the replay ends after the entries
  // are applied.
  auto* local = dynamic_cast<TGdfLocalFiler*>(storage.Filer().get());
  TGdfFixupObjects* fixups = local ? local->Fixups() : nullptr;
  // Left-overs of a failed replay must not redirect this one's references.
  if (fixups) fixups->Clear();
  struct TClearAtEnd {
    TGdfFixupObjects* f;
    // Runs on the exception path too, when an entry fails. Clear's own exceptions are swallowed
    // because one leaving a destructor would terminate the process.
    ~TClearAtEnd() {
      if (!f) return;
      try {
        f->Clear();
      } catch (...) {
        // Left-overs are cleared again before the next replay (above).
      }
    }
  } clearAtEnd{fixups};
  ReplayUpdateEntries(storage, entries);
  if (!fixups) return;
  for (const GdfReferenceFixup& f : fixups->Fixups()) {
    GdfItemAddress now;
    // A referenced record without a relocation kept its address, so the stored reference already
    // fits.
    if (!fixups->FindRelocation(f.Referenced, now)) continue;
    TGdfTable* table = TableOfRecord(storage, f.Record);
    TGdfReferenceFixup info;
    info.Table = table;
    info.TableAddress = table->ClassObject()->OwnAddress();
    info.Record = f.Record;
    info.Referenced = f.Referenced;
    info.FieldIndex = f.FieldIndex;
    info.ItemClass = table->ResolveClass(f.ItemClass);
    if (info.ItemClass) info.ItemClassAddress = info.ItemClass->OwnAddress();
    table->SetReference(&info, now);
  }
}

// The bytes 'A', 'B', 0, 'C' give "AB"; without a zero the whole stream is the text.
std::string DefinitionText(const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace dbserver
