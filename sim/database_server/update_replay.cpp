#include "sim/database_server/update_replay.h"

#include <map>

#include "database/byte_order.h"
#include "database/file_format.h"
#include "database/fixup_objects.h"
#include "database/item_block.h"
#include "database/local_filer.h"
#include "database/page_list.h"
#include "database/schema_headers.h"
#include "database/table.h"
#include "database/transaction.h"

using namespace database;

namespace dbserver {

namespace {

[[noreturn]] void Damaged(std::size_t page, const char* what) {
  throw EGdfException("Update list page %d damaged: %s", kCodeOrdinary, static_cast<int>(page), what);
}

std::string Field(const std::uint8_t* record, std::size_t avail, int index, std::size_t page, const char* what) {
  const std::uint8_t* p;
  int n;
  if (!CheckedPackedField(record, avail, index, p, n)) Damaged(page, what);
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

GdfItemAddress AddressField(const std::uint8_t* record, std::size_t avail, int index, std::size_t page,
                            const char* what) {
  const std::string v = Field(record, avail, index, page, what);
  if (v.size() != GdfItemAddress::kSize) Damaged(page, what);
  return GdfItemAddress::Load(v.data());
}

class TTableFinder {
public:
  explicit TTableFinder(TGdfInTransStorage& storage) : storage_(storage) {}

  TGdfTable* ByHeader(const GdfItemAddress& header) {
    const auto key = std::make_pair(header.Page, header.Slot);
    if (auto it = tables_.find(key); it != tables_.end()) return it->second;
    TGdfTable* table = nullptr;
    for (int i = 0; i < storage_.ObjectsCount() && !table; ++i) {
      auto* tmpl = dynamic_cast<TGdfTable*>(storage_.Child(i));
      if (tmpl && tmpl->OwnAddress() == header)
        table = dynamic_cast<TGdfTable*>(storage_.OpenObject(tmpl->ObjectName()));
    }
    if (!table) throw EGdfException("Unknown table at %s", kCodeOrdinary, AddressToText(header).c_str());
    tables_[key] = table;
    return table;
  }

  // The table whose page holds the record (the page's owner field).
  TGdfTable* ByRecord(const GdfItemAddress& record) {
    const std::uint8_t* page = record.IsNil() ? nullptr : storage_.Reader()->GetPage(record.Page, kLoad);
    if (!page) throw EGdfException("Unknown record at %s", kCodeOrdinary, AddressToText(record).c_str());
    return ByHeader(GdfItemAddress::Load(page + kListOwner));
  }

private:
  TGdfInTransStorage& storage_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, TGdfTable*> tables_;
};

}  // namespace

std::vector<TUpdateEntry> ParseUpdatePages(const std::vector<std::vector<std::uint8_t>>& pages) {
  std::vector<TUpdateEntry> out;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const std::vector<std::uint8_t>& page = pages[n];
    if (page.size() != kPageSize) Damaged(n, "size");
    const int offset = GetU16(page.data() + kPageBlockOffsetOffset);
    if (offset != kDataListBlock && offset != kListBlock) Damaged(n, "block offset");
    const GdfItemBlock* block = page.data() + offset;
    const int size = BlockSize(block);
    if (size != static_cast<int>(kPageSize) - offset || LowestItem(block) > size ||
        kBlockHeaderSize + 2 * SlotCount(block) > LowestItem(block))
      Damaged(n, "block header");
    for (int slot = 0; slot < SlotCount(block); ++slot) {
      const std::uint16_t value = SlotValue(block, slot);
      if (value & kFreeSlotFlag) continue;
      if (value < LowestItem(block) || value + 2 > size) Damaged(n, "slot");
      const GdfItem* item = block + value;
      const int length = ItemLength(item);
      if (length < kRecordHeader || value + length > size) Damaged(n, "item length");
      const std::uint8_t* record = item + kRecordHeader;
      const std::size_t avail = static_cast<std::size_t>(length - kRecordHeader);
      TUpdateEntry e;
      e.Address = AddressField(record, avail, 0, n, "record address");
      e.Table = AddressField(record, avail, 1, n, "table address");
      const std::string mode = Field(record, avail, 2, n, "mode");
      if (mode.size() != 1 || mode[0] < 1 || mode[0] > 4) Damaged(n, "mode");
      e.Mode = mode[0];
      if (e.Mode == 4) {
        e.Stamp = Field(record, avail, 3, n, "stamp");
        if (e.Stamp.size() != 4) Damaged(n, "stamp");
      } else {
        e.ChangedBits = Field(record, avail, 3, n, "changed fields");
        e.Image = Field(record, avail, 4, n, "record image");
        if (e.Image.size() < static_cast<std::size_t>(kRecordHeader) ||
            GetU16(e.Image.data()) != e.Image.size())
          Damaged(n, "record image");
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

void ReplayUpdates(TGdfInTransStorage& storage, const std::vector<TUpdateEntry>& entries) {
  auto* local = dynamic_cast<TGdfLocalFiler*>(storage.Filer().get());
  TGdfFixupObjects* fixups = local ? local->Fixups() : nullptr;
  // Left-overs of a failed replay must not redirect this one's references.
  if (fixups) fixups->Clear();
  struct TClearAtEnd {
    TGdfFixupObjects* f;
    ~TClearAtEnd() {
      if (f) try {
          f->Clear();
        } catch (...) {
        }
    }
  } clearAtEnd{fixups};
  TTableFinder tables(storage);
  for (const TUpdateEntry& e : entries) {
    TGdfTable* table = tables.ByHeader(e.Table);
    if (e.Mode == 4) {
      table->ApplyUpdate(e.Address, e.Mode, reinterpret_cast<const std::uint8_t*>(e.Stamp.data()), nullptr);
    } else {
      table->ApplyUpdate(e.Address, e.Mode, reinterpret_cast<const std::uint8_t*>(e.Image.data()),
                         reinterpret_cast<const std::uint8_t*>(e.ChangedBits.data()));
    }
  }
  if (!fixups) return;
  // References to records inserted in the same transaction still hold the
  // address the client logged them under.
  for (const GdfReferenceFixup& f : fixups->Fixups()) {
    GdfItemAddress now;
    if (!fixups->FindRelocation(f.Referenced, now)) continue;
    std::uint8_t data[kFixupDataSize];
    f.Store(data);
    tables.ByRecord(f.Record)->SetReference(data, now);
  }
}

std::string DefinitionText(const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace dbserver
