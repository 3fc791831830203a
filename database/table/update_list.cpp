// Update-list entries: encoding, decoding, logging a change and replaying.

#include "database/table/update_list.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "database/schema/data_list.h"
#include "database/schema/schema_headers.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/change_counter.h"
#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/table.h"
#include "platform/exception.h"

namespace database {

namespace {
std::string Bytes(const std::uint8_t* p, int n) {
  return n > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// The table's ChainEnd; here a damaged stub raises.
GdfItem* ChainEnd(TGdfDataList* table, const GdfItemAddress& address) {
  const GdfItem* raw = table->RawItem(address);
  // Low flag bits of 1 mean a forwarding stub, which must have exactly the stub length and needs a
  // spare list to lead into. The length test of 3 comes first so that the flags byte is read only
  // when the item has one. Only the item at address itself is checked here.
  if (raw && ItemLength(raw) >= 3 && (raw[2] & 3) == 1 && (ItemLength(raw) != kStubLength || !table->Spare()))
    throw EGdfException("Damaged forwarding in list %s", kCodeOrdinary, table->ObjectName().c_str());
  return table->ChainEnd(address);
}

// Length and flag bits are both tested, because an ordinary record's header is 13 bytes long too.
// A null item counts as no marker.
bool IsMarker(const GdfItem* item) {
  return item && ItemLength(item) == kLoggedRecordLength && (item[2] & 3) == kLoggedRecordFlags;
}

// The fields fill all 13 bytes. A reader follows the address at byte 3 to the entry, goes 13 bytes
// into it and takes value 4, the same path ImageOf walks.
void MakeMarker(std::uint8_t* header, const GdfItemAddress& entry) {
  std::memset(header, 0, kLoggedRecordLength);
  PutU16(header, kLoggedRecordLength);
  header[2] = kLoggedRecordFlags;
  entry.Store(header + 3);
  PutU16(header + 9, kEntryValues);
  PutU16(header + 11, kImageValue);
}

TGdfDataListBase* UpdateListOf(TGdfDataList* table) {
  TGdfStorage* s = table->Storage();
  TGdfDataListBase* list = s ? s->UpdateList() : nullptr;
  if (!list) throw EGdfException("Undefined Condition", kCodeOrdinary);
  return list;
}

// The entry's item as stored; raises when the marker names none.
TUpdateListEntry ReadEntry(TGdfDataListBase* list, const GdfItemAddress& at) {
  // The result holds copies, so LogUpdate can go on using it after StoreEntry has resized, moved
  // or deleted the stored item.
  const GdfItem* e = list->RawItem(at);
  TUpdateListEntry out;
  if (!e || !TUpdateListEntry::Decode(e, ItemLength(e), out))
    throw EGdfException("Damaged update list entry at %s", kCodeOrdinary, AddressToText(at).c_str());
  return out;
}

// Writes entry into the list (a new item when at is nil, else the item at
// at resized, which may move it); returns the stored item. New and moved
// entries go to the end of the list, never into room an earlier page has
// left: the list's order is the order in which the server replays it.
GdfItem* StoreEntry(TGdfDataListBase* list, GdfItemAddress& at, const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  GdfItem* item = nullptr;
  try {
    if (!at.IsNil()) {
      std::uint8_t* page = list->GetListPage(at.Page, true);
      GdfItemBlock* block = page ? list->BlockOf(page, at.Page) : nullptr;
      // The slot is checked before the resize because the address was read from a marker; a bad
      // one raises instead of resizing something else.
      if (!block || !TGdfPageList::CheckedItem(block, at.Slot, at.Page))
        throw EGdfException("Damaged update list entry at %s", kCodeOrdinary, AddressToText(at).c_str());
      item = ::ResizeItem(block, at.Slot, size);
      if (!item) {
        // AllocateItem overwrites at, so the old address is kept for the delete. The new item
        // exists before the old one goes, and its pointer is fetched again by address after the
        // delete. The caller sees the move only through at and must write a marker with the new
        // address.
        const GdfItemAddress old = at;
        item = list->TGdfItemList::AllocateItem(size, at);
        list->DeleteItem(old);
        item = list->RawItem(at);
      }
      AdvanceChangeCounter();
    } else {
      // The qualified name calls TGdfItemList's own AllocateItem, even where the list's class
      // overrides it.
      item = list->TGdfItemList::AllocateItem(size, at);
    }
  } catch (const EGdfException& e) {
    // The text of the message decides: one that begins with "Damaged" passes unchanged, other
    // EGdfExceptions are replaced by the general text below. Rewording the message raised above
    // would therefore change what callers see.
    if (std::string(e.what()).rfind("Damaged", 0) == 0) throw;
    throw EGdfException("Cannot add item to Update-List", kCodeOrdinary);
  }
  Assert(item && ItemLength(item) == size, "update list entry not of its allocated size");
  // The first two bytes are the length word, which the item already carries and the assertion has
  // just compared, so the copy starts behind it.
  std::memcpy(item + 2, bytes.data() + 2, bytes.size() - 2);
  return item;
}

// The pointer leads into the entry itself and is good only while the entry stays in place.
GdfItem* ImageOf(GdfItem* entry) {
  const std::uint8_t* p;
  int n;
  if (!CheckedPackedField(entry + kEntryValues, ItemLength(entry) - kEntryValues, kImageValue, p, n)) return nullptr;
  return const_cast<GdfItem*>(p);
}
}  // namespace

bool TUpdateListEntry::Decode(const std::uint8_t* item, std::size_t size, TUpdateListEntry& out) {
  // The item needs 13 + 2 = 15 bytes before the packed record's first word can be read, and its
  // own length word must match the size given.
  if (!item || size < static_cast<std::size_t>(kEntryValues) + 2 || ItemLength(item) != size) return false;
  const GdfPackedRecord* rec = item + kEntryValues;
  const std::size_t avail = size - kEntryValues;
  if (!PackedRecordFits(rec, avail)) return false;
  const int count = PackedFieldCount(rec);
  const std::uint8_t* p;
  int n;
  // Values are gathered in a local entry and moved to out at the end, so a false result leaves out
  // as it was.
  TUpdateListEntry e;
  if (!CheckedPackedField(rec, avail, 0, p, n) || n != 6) return false;
  e.Address = GdfItemAddress::Load(p);
  if (!CheckedPackedField(rec, avail, 1, p, n) || n != 6) return false;
  e.TableAddress = GdfItemAddress::Load(p);
  if (!CheckedPackedField(rec, avail, 2, p, n) || n != 1) return false;
  e.Mode = p[0];
  if (e.Mode == kLogDelete) {
    if (count != 4 || !CheckedPackedField(rec, avail, 3, p, n) || n != 4) return false;
    e.Stamp = GetU32(p);
  } else if (e.Mode >= kLogInsert && e.Mode <= kLogUpdate) {
    if (count != 5) return false;
    // Value 3 is the one that may fail to read without rejecting the entry; ChangedBits then stays
    // empty.
    if (CheckedPackedField(rec, avail, 3, p, n)) e.ChangedBits = Bytes(p, n);
    // The image must be a whole record: its length word equals the value's width, and its packed
    // values fit behind the header. This also keeps the stamp read at byte 9 inside the image.
    if (!CheckedPackedField(rec, avail, kImageValue, p, n) || n < kRecordHeader + 2 || ItemLength(p) != n ||
        !PackedRecordFits(p + kRecordHeader, static_cast<std::size_t>(n - kRecordHeader)))
      return false;
    e.Image = Bytes(p, n);
    // An insert or update has no stamp value of its own. Encode likewise writes Stamp only for a
    // delete, so a new stamp for the other modes has to be put into Image.
    e.Stamp = GetU32(p + 9);
  } else {
    return false;
  }
  out = std::move(e);
  return true;
}

std::string TUpdateListEntry::Encode() const {
  const bool del = Mode == kLogDelete;
  const int count = del ? 4 : 5;
  const std::size_t bodies = 6 + 6 + 1 + (del ? 4 : ChangedBits.size() + Image.size());
  // The size is the 13-byte head, a count word, one word per value and the bodies. A delete gives
  // 13 + 2 + 8 + 17 = 40 bytes; an update with 1 byte of changed bits and a 30-byte image gives 13
  // + 2 + 10 + 44 = 69.
  const std::size_t size = kEntryValues + 2 + 2 * static_cast<std::size_t>(count) + bodies;
  std::string out(size, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(out.data());
  PutU16(b, static_cast<std::uint16_t>(size));
  TPackedRecordWriter w;
  w.Start(b + kEntryValues, count, size - kEntryValues);
  w.WriteAddress(Address);
  w.WriteAddress(TableAddress);
  w.WriteByte(static_cast<std::uint8_t>(Mode));
  if (del) {
    std::uint8_t s[4];
    PutU32(s, Stamp);
    w.WriteBytes(s, 4);
  } else {
    w.WriteBytes(ChangedBits.data(), static_cast<int>(ChangedBits.size()));
    w.WriteBytes(Image.data(), static_cast<int>(Image.size()));
  }
  // The writer's own total must agree with the size worked out above, or the length word would be
  // wrong. A value added to the entry has to be counted in both places.
  const std::size_t packed = w.Finish();
  Assert(kEntryValues + packed == size, "update list entry size");
  return out;
}

bool AppendUpdatePageEntries(std::string_view page, std::vector<TUpdateListEntry>& out) {
  if (page.size() != kPageSize) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
  const int offset = GetU16(p + kPageBlockOffsetOffset);
  if (offset != kDataListBlock && offset != kListBlock) return false;
  const GdfItemBlock* block = p + offset;
  const int size = BlockSize(block);
  // The block must reach exactly to the page's end, and the slot words behind its header must stop
  // at or below the lowest item. With 10 slots, that is 20 bytes that may not run into item data;
  // the loop below relies on this when it reads slots.
  if (size != static_cast<int>(kPageSize) - offset || LowestItem(block) > size ||
      kBlockHeaderSize + 2 * SlotCount(block) > LowestItem(block))
    return false;
  // Entries collect here first, so damage in a late slot leaves out without the earlier ones.
  std::vector<TUpdateListEntry> found;
  for (int slot = 0; slot < SlotCount(block); ++slot) {
    const std::uint16_t v = SlotValue(block, slot);
    if (v & kFreeSlotFlag) continue;
    // The first test makes room for the length word, and only then is that word read and the whole
    // item checked against the block's end.
    if (v < LowestItem(block) || v + 2 > size) return false;
    const GdfItem* item = block + v;
    const int len = ItemLength(item);
    if (len < 2 || v + len > size) return false;
    TUpdateListEntry e;
    if (!TUpdateListEntry::Decode(item, static_cast<std::size_t>(len), e)) return false;
    found.push_back(std::move(e));
  }
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

std::vector<TUpdateListEntry> EntriesOfUpdateList(TGdfDataListBase& list) {
  std::vector<TUpdateListEntry> out;
  // The lock spans the whole walk because item points into the list's pages; the entries returned
  // are copies and outlive it.
  TPageReaderLock lock(list.PageReader());
  GdfItemAddress at;
  for (const GdfItem* item = list.FirstItem(at); item; item = list.NextItem(at)) {
    TUpdateListEntry e;
    if (!TUpdateListEntry::Decode(item, ItemLength(item), e))
      throw EGdfException("Damaged update list entry at %s", kCodeOrdinary, AddressToText(at).c_str());
    out.push_back(std::move(e));
  }
  return out;
}

namespace {
// Tables of a replay, by header address: the ones the storage has opened,
// else opened here for the replay's duration.
class TReplayTables {
public:
  explicit TReplayTables(TGdfStorage& storage) : storage_(storage) {}
  TGdfTable& For(const GdfItemAddress& header) {
    // An opened table when one is open, else the template.
    TGdfTable* known = storage_.OpenedTableByAddress(header);
    // A template is not replayed into. It only supplies the name under which a working table is
    // opened below.
    if (known && !known->IsTemplate()) return *known;
    auto it = own_.find(header);
    if (it != own_.end()) return *it->second;
    if (!known) throw EGdfException("Unknown Table: %s", kCodeOrdinary, AddressToText(header).c_str());
    // ExtractOpened hands over ownership of the newly opened table, and own_ destroys it together
    // with this object. References returned by For must not be kept longer than that.
    std::unique_ptr<TGdfPersistentObject> opened = storage_.ExtractOpened(storage_.OpenObject(known->ObjectName()));
    auto* table = static_cast<TGdfTable*>(opened.release());
    own_[header].reset(table);
    return *table;
  }

private:
  struct TLess {
    bool operator()(const GdfItemAddress& a, const GdfItemAddress& b) const {
      return a.Page != b.Page ? a.Page < b.Page : a.Slot < b.Slot;
    }
  };
  TGdfStorage& storage_;
  std::map<GdfItemAddress, std::unique_ptr<TGdfTable>, TLess> own_;
};

void Replay(TGdfTable& table, const TUpdateListEntry& e) {
  if (e.Mode == kLogDelete) {
    // A delete has no image, so its stamp travels as four bytes in the argument that carries the
    // image for the other modes.
    std::string stamp(4, '\0');
    PutU32(stamp.data(), e.Stamp);
    table.ApplyUpdate(e.Address, e.Mode, stamp, {});
  } else {
    table.ApplyUpdate(e.Address, e.Mode, e.Image, e.ChangedBits);
  }
}
}  // namespace

void ApplyReferenceFixup(TGdfStorage& storage, const TGdfReferenceFixup& fixup, const GdfItemAddress& newTarget) {
  TReplayTables tables(storage);
  tables.For(fixup.TableAddress).SetReference(&fixup, newTarget);
}

void ReplayUpdateEntry(TGdfStorage& storage, const TUpdateListEntry& entry) {
  // A table opened for this entry goes away on return. For a run of entries ReplayUpdateEntries is
  // cheaper, as it keeps one set of tables for the whole loop.
  TReplayTables tables(storage);
  Replay(tables.For(entry.TableAddress), entry);
}

void ReplayUpdateEntries(TGdfStorage& storage, const std::vector<TUpdateListEntry>& entries) {
  TReplayTables tables(storage);
  for (const TUpdateListEntry& e : entries) Replay(tables.For(e.TableAddress), e);
}

// The end of the record's chain decides the path. Without a marker a new entry is made; with one,
// the existing entry is merged with the change and rewritten. Insert then update stays an insert,
// update then update stays an update, update then delete becomes a delete, and insert then delete
// removes the entry. Other sequences raise.
GdfItem* LogUpdate(TGdfDataListBase* updateList, TGdfTable* table, const GdfItemAddress& address,
                   std::uint32_t stamp, std::uint8_t* recordHeader, int imageSize, std::string_view changedBits,
                   int mode) {
  Assert(updateList && table && recordHeader, "LogUpdate without list, table or header");
  TPageReaderLock lock(updateList->PageReader());
  TUpdateListEntry e;
  e.Address = address;
  e.TableAddress = table->ClassObject()->OwnAddress();
  e.Mode = mode;
  e.Stamp = stamp;
  GdfItemAddress entryAt = NilItemAddress;
  const GdfItem* end = ChainEnd(table, address);
  if (IsMarker(end)) {
    // MakeMarker overwrites this copy later, except when an insert is cancelled: then the caller
    // gets the old marker back.
    std::memcpy(recordHeader, end, kLoggedRecordLength);
    entryAt = GdfItemAddress::Load(end + 3);
    const TUpdateListEntry old = ReadEntry(updateList, entryAt);
    switch (mode) {
      case kLogInsert:
      case kLogInsertReported:
        throw EGdfException("Undefined Condition", kCodeOrdinary);
      case kLogUpdate: {
        if (old.Mode == kLogDelete) throw EGdfException("Undefined Condition", kCodeOrdinary);
        e.Mode = old.Mode;  // an insert stays an insert, an update an update
        // The longer set gives the size and the shorter counts as zeros. Old bits 01 merged with
        // new bits 00 02 give 01 02: fields 0 and 9 have changed.
        std::string bits(std::max(changedBits.size(), old.ChangedBits.size()), '\0');
        for (std::size_t i = 0; i < bits.size(); ++i) {
          const auto a = i < changedBits.size() ? static_cast<std::uint8_t>(changedBits[i]) : 0;
          const auto b = i < old.ChangedBits.size() ? static_cast<std::uint8_t>(old.ChangedBits[i]) : 0;
          bits[i] = static_cast<char>(a | b);
        }
        e.ChangedBits = std::move(bits);
        break;
      }
      case kLogDelete:
        if (old.Mode == kLogInsert || old.Mode == kLogInsertReported) {
          // The insert and the delete cancel out.
          updateList->DeleteItem(entryAt);
          return nullptr;
        }
        if (old.Mode == kLogDelete) throw EGdfException("Undefined Condition", kCodeOrdinary);
        // The entry is rewritten as a delete with the caller's stamp; old.Stamp and the old image
        // are dropped.
        break;
      default:
        throw EGdfException("Undefined Condition", kCodeOrdinary);
    }
  } else if (mode != kLogDelete) {
    e.ChangedBits = std::string(changedBits);
  }
  if (e.Mode != kLogDelete) {
    Assert(imageSize >= kRecordHeader + 2, "record image too small");
    // Only the length word and the stamp are set. The rest of the image stays zero until the
    // caller fills it through the returned pointer.
    e.Image.assign(static_cast<std::size_t>(imageSize), '\0');
    PutU16(e.Image.data(), static_cast<std::uint16_t>(imageSize));
    PutU32(e.Image.data() + 9, stamp);
  }
  const std::string bytes = e.Encode();
  GdfItem* stored = StoreEntry(updateList, entryAt, bytes);
  // This must follow StoreEntry, which may have changed entryAt.
  MakeMarker(recordHeader, entryAt);
  if (e.Mode == kLogDelete) return nullptr;
  GdfItem* image = ImageOf(stored);
  Assert(image && ItemLength(image) == imageSize, "record image room");
  return image;
}

// Reads just the mode value instead of decoding the entry. No table, a nil address, no update
// list, an unlogged record or an unreadable mode all give 0, but a damaged stub still raises in
// ChainEnd.
int ReferencedLogMode(TGdfDataList* table, const GdfItemAddress& address) {
  if (!table || address.IsNil()) return 0;
  TGdfStorage* s = table->Storage();
  TGdfDataListBase* list = s ? s->UpdateList() : nullptr;
  if (!list) return 0;
  TPageReaderLock lock(table->PageReader());
  const GdfItem* end = ChainEnd(table, address);
  if (!IsMarker(end)) return 0;
  const GdfItem* e = list->RawItem(GdfItemAddress::Load(end + 3));
  const std::uint8_t* p;
  int n;
  if (!e || !CheckedPackedField(e + kEntryValues, ItemLength(e) - kEntryValues, 2, p, n) || n != 1) return 0;
  return p[0];
}

void MarkInsertReported(TGdfDataList* table, const GdfItemAddress& address) {
  // Other modes, including 2, are left alone, so repeated calls change nothing further.
  if (ReferencedLogMode(table, address) != kLogInsert) return;
  TGdfDataListBase* list = UpdateListOf(table);
  TPageReaderLock lock(table->PageReader());
  // The mode found above proves that the chain ends in a marker, so the entry's address can be
  // read at byte 3.
  const GdfItemAddress at = GdfItemAddress::Load(ChainEnd(table, address) + 3);
  // A single byte is changed in place. The entry keeps its size, address and position in the list,
  // and the marker stays valid.
  GdfItem* e = list->ItemForWrite(at);
  const std::uint8_t* p;
  int n;
  if (e && CheckedPackedField(e + kEntryValues, ItemLength(e) - kEntryValues, 2, p, n) && n == 1)
    const_cast<std::uint8_t*>(p)[0] = kLogInsertReported;
}

}  // namespace database
