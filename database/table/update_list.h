#pragma once
// Logged mode: while a storage has an update list (a writable transaction
// on a store behind the database server), a changed record is replaced in
// its table by a 13-byte LoggedRecord marker and its new image is kept in
// an entry of the update list ("$UPDATE_LIST", a TGdfServerUpdateList).
// At commit the list's pages go to the server (stream "SUL"), which
// replays every entry on its own copy of the store through
// TGdfTable::ApplyUpdate.
//
// Entry item: u16 length, flags byte 0, bytes 3-12 zero, from byte 13 a
// packed record of
//   value 0 (6 bytes)  the record's address in its table,
//   value 1 (6 bytes)  the OwnAddress of the table's header,
//   value 2 (1 byte)   the mode: 1 insert, 2 insert whose new address is
//                      reported on replay (NoteRecordMoved), 3 update,
//                      4 delete,
//   value 3            delete: the u32 stamp of the record as it was read;
//                      insert/update: ChangedFieldBits (bit i of byte i/8
//                      set when field i changed),
//   value 4            insert/update only: the record image, a complete
//                      record item (13-byte header with class address and
//                      stamp, then the packed values). The image's stamp
//                      is the record's stamp from before the transaction,
//                      0 for a record inserted in it, 0xFFFFFFFF when the
//                      replay is not to check for a conflict.
//
// Marker (LoggedRecord) in the table, or in its "$SPARE" behind a stub:
// u16 13, flags 3, bytes 3-8 the entry's address in the update list,
// bytes 9-10 the offset 13 of the entry's packed record, bytes 11-12 the
// sub-record index 4 (the image). Reads of the record resolve to the image.
//
// Replaying on the receiving side. The pages of the list arrive as
// 8192-byte data-list pages in chain order; each used slot of a page's
// item block is one entry, in slot order:
//
//   std::vector<TUpdateListEntry> entries;
//   for (const std::string& page : pages)
//     if (!database::AppendUpdatePageEntries(page, entries))
//       ... reject the stream: a page or an entry is damaged ...
//   database::ReplayUpdateEntries(storage, entries);   // in a write transaction
//
// ReplayUpdateEntries opens each table by its header address once, calls
// ApplyUpdate(Address, Mode, Image or Stamp, ChangedBits) for every entry in
// order and raises the table's EGdfException on the first conflict
// ("Updating deleted Record: ...", "... updated by another transaction",
// "...- incompatible Classes"); the caller then rolls its transaction back.
// While replaying, the storage hears NoteRecordMoved(logged address, new
// address) for every mode-2 insert and NoteReferenceFixup for every replayed
// reference whose target was inserted in the same transaction; after the
// replay the caller points each such reference at the target's new address
// with ApplyReferenceFixup(storage, fixup, newAddress).
// A sender with an opened list reads its entries with EntriesOfUpdateList.
// New and rewritten entries always go to the end of the list, so the list's
// page and slot order is the order of the changes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/store/item_address.h"
#include "database/store/item_block.h"

class TGdfDataListBase;
class TGdfDataList;
class TGdfStorage;
class TGdfTable;
class TGdfItemClass;

// What ApplyUpdate reports to the storage for a replayed reference field
// whose flag byte is set (the target was inserted in the same transaction).
// Table and ItemClass are valid only during the report (a replay may open
// tables of its own); the addresses stay valid: ApplyReferenceFixup uses
// only those.
struct TGdfReferenceFixup {
  TGdfTable* Table = nullptr;
  GdfItemAddress TableAddress = NilItemAddress;
  GdfItemAddress Record = NilItemAddress;
  GdfItemAddress Referenced = NilItemAddress;
  int FieldIndex = -1;
  TGdfItemClass* ItemClass = nullptr;
  GdfItemAddress ItemClassAddress = NilItemAddress;  // the class's header
};

namespace database {
constexpr int kLogInsert = 1;
constexpr int kLogInsertReported = 2;
constexpr int kLogUpdate = 3;
constexpr int kLogDelete = 4;
constexpr std::uint8_t kLoggedRecordFlags = 3;
constexpr int kLoggedRecordLength = 13;
constexpr int kEntryValues = 13;  // offset of an entry's packed record
constexpr int kImageValue = 4;    // the image's value index in an entry
constexpr std::uint32_t kSkipStampCheck = 0xFFFFFFFFu;

// One update-list entry, decoded into copies of its bytes.
struct TUpdateListEntry {
  GdfItemAddress Address = NilItemAddress;
  GdfItemAddress TableAddress = NilItemAddress;
  int Mode = 0;
  // Delete: the stamp of the record as it was read; insert and update: the
  // image's stamp.
  std::uint32_t Stamp = 0;
  std::string ChangedBits;
  std::string Image;

  // False when the bytes are no well-formed entry (wrong value count or
  // widths, unknown mode, an image whose length word disagrees).
  static bool Decode(const std::uint8_t* item, std::size_t size, TUpdateListEntry& out);
  // The entry as an update-list item.
  std::string Encode() const;
  bool operator==(const TUpdateListEntry&) const = default;
};

// Appends the entries of one 8192-byte update-list page in slot order;
// false (nothing appended) when the page or one of its entries is damaged.
bool AppendUpdatePageEntries(std::string_view page, std::vector<TUpdateListEntry>& out);
// The entries of an opened update list in its page and slot order.
std::vector<TUpdateListEntry> EntriesOfUpdateList(TGdfDataListBase& list);

// Replays one entry, or all in order, into the storage (a writable view).
// An entry naming no table of the storage raises "Unknown Table: %s".
void ReplayUpdateEntry(TGdfStorage& storage, const TUpdateListEntry& entry);
void ReplayUpdateEntries(TGdfStorage& storage, const std::vector<TUpdateListEntry>& entries);

// Points the reference a fixup names at the target's new address (as
// reported by NoteRecordMoved); the flag byte is cleared.
void ApplyReferenceFixup(TGdfStorage& storage, const TGdfReferenceFixup& fixup,
                         const GdfItemAddress& newTarget);

// Writes a change of the record at address into the update list (see the
// entry layout above). recordHeader holds the 13 bytes of the record's item
// at the end of its forwarding chain; on return it is the LoggedRecord
// marker to store there. The result is the image room of imageSize bytes
// (stamp set), or nullptr when an insert was cancelled by its delete or the
// mode is a delete. Raises "Undefined Condition" for an impossible
// transition and "Cannot add item to Update-List" when the list refuses.
GdfItem* LogUpdate(TGdfDataListBase* updateList, TGdfTable* table, const GdfItemAddress& address,
                   std::uint32_t stamp, std::uint8_t* recordHeader, int imageSize, std::string_view changedBits,
                   int mode);

// The update-list entry mode of the record at address (forwarding stubs
// followed to a LoggedRecord), else 0.
int ReferencedLogMode(TGdfDataList* table, const GdfItemAddress& address);
// Turns the insert entry of the logged record at address from mode 1 into
// mode 2, so that its new address is reported on replay.
void MarkInsertReported(TGdfDataList* table, const GdfItemAddress& address);
}  // namespace database

