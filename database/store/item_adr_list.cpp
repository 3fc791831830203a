/*
 * Implements an address list whose items carry a link value, and a radix map from 32-bit keys to
 * pointers. In the list, link type and ownership flag together choose the dispose procedure, so
 * the type has to be fixed while the list is empty. Address lookups depend on the list's sort
 * state, which changing an address in place revokes. The map picks one of four trees by the size
 * of the key, creates blocks on the way down when a value is set, and releases emptied blocks on
 * the way back up when one is removed.
 */
#include "database/store/item_adr_list.h"

#include <cstring>

#include "platform/component/class_info.h"

namespace {

// The local unique_ptr deletes the object on return, after the slot has already been reset, so the
// object's destructor finds no pointer to itself in the slot.
void FreeLinkedObject(TItemAdrRec& slot) {
  slot.Address = NilItemAddress;
  std::unique_ptr<TObject> owned(slot.Object);
  slot.Object = nullptr;
}

void ReleaseLinkedText(TItemAdrRec& slot) {
  slot.Address = NilItemAddress;
  slot.Text.reset();
}

}  // namespace

int CompareItemAddresses(const TItemAdrRec& a, const TItemAdrRec& b, void*) {
  if (a.Address.Page != b.Address.Page) return a.Address.Page < b.Address.Page ? -1 : 1;
  if (a.Address.Slot != b.Address.Slot) return a.Address.Slot < b.Address.Slot ? -1 : 1;
  return 0;
}

TaItemAdrList::TaItemAdrList(TCompare compare) : Base(nullptr, nullptr, compare) {}

TaItemAdrList::~TaItemAdrList() { Clear(); }

const char* TaItemAdrList::LinkTypeName(TLinkObjectType type) {
  switch (type) {
    case otObject: return "otObject";
    case otString: return "otString";
    default: return "otInteger";
  }
}

// Link values take no part: two items with the same address and different integers count as the
// same item.
bool TaItemAdrList::SameItem(const TItemAdrRec& a, const TItemAdrRec& b) const {
  return a.Address == b.Address;
}

int TaItemAdrList::AddAddress(const GdfItemAddress& address) {
  TItemAdrRec rec;
  rec.Address = address;
  return Add(rec);
}

int TaItemAdrList::AddAddressWithValue(const GdfItemAddress& address, std::int32_t value) {
  TItemAdrRec rec;
  rec.Address = address;
  rec.Integer = value;
  return Add(rec);
}

bool TaItemAdrList::FindAddress(const GdfItemAddress& address, int& index) const {
  TItemAdrRec key;
  key.Address = address;
  if (SortedForInsert()) {
    const int r = BinarySearch(key, Compare(), nullptr);
    // A positive result is a one-based hit, anything else the negated insert position: 3 gives
    // index 2 and true, -3 gives index 3 and false, 0 gives index 0 and false.
    index = r > 0 ? r - 1 : -r;
    return r > 0;
  }
  for (int i = 0; i < Count(); ++i) {
    if (ItemAt(i).Address == address) {
      index = i;
      return true;
    }
  }
  index = Count();
  return false;
}

void TaItemAdrList::GetAddress(int index, GdfItemAddress& address) const { address = GetItem(index).Address; }

GdfItemAddress TaItemAdrList::GetAddress(int index) const { return GetItem(index).Address; }

int TaItemAdrList::IndexOfAddress(const GdfItemAddress& address) const {
  TItemAdrRec key;
  key.Address = address;
  // Binary search only while the order is the address order: searches
  // compare addresses.
  if (SortedForSearch() && Compare() == &CompareItemAddresses) return IndexOf(key, true);
  return IndexOf(key, false);
}

void TaItemAdrList::SetAddress(int index, const GdfItemAddress& address) {
  CheckIndex(index);
  ItemAt(index).Address = address;
  // The new address may break the order: neither inserts nor searches may
  // rely on it any more.
  SetSorted(false);
}

void TaItemAdrList::Sort(TCompare compare, void* userData) { Base::Sort(compare, userData); }

void TaItemAdrList::SortBy(TCompare compare, void* userData) {
  Base::Sort(nullptr, nullptr);
  QuickSort(compare, userData);
}

// Has to run after each change of link type or ownership. Texts are released in any case, objects
// only when the list owns them, and integers need no disposal.
void TaItemAdrList::UpdateDisposeProc() {
  switch (linkType_) {
    case otObject: SetDisposeProc(ownsObjects_ ? &FreeLinkedObject : nullptr); break;
    case otString: SetDisposeProc(&ReleaseLinkedText); break;
    default: SetDisposeProc(nullptr); break;
  }
}

void TaItemAdrList::SetOwnsObjects(bool value) {
  // The flag can be changed only on an object list, but it outlives a change of type: once set, it
  // applies again when the type returns to otObject.
  if (linkType_ != otObject) return;
  ownsObjects_ = value;
  UpdateDisposeProc();
}

void TaItemAdrList::SetLinkType(TLinkObjectType type) {
  // Items already stored would fall under the new type's dispose procedure; an owned object in a
  // list turned into otString would not be deleted.
  if (Count() != 0) throw Exception("List must be empty to change type");
  linkType_ = type;
  UpdateDisposeProc();
}

void TaItemAdrList::GetLinkText(int index, std::string& text) const {
  const TItemAdrRec& rec = GetItem(index);
  text = (linkType_ == otString && rec.Text) ? *rec.Text : std::string();
}

std::string TaItemAdrList::GetLinkText(int index) const {
  std::string text;
  GetLinkText(index, text);
  return text;
}

void TaItemAdrList::SetLinkText(int index, const std::string& text) {
  CheckIndex(index);
  if (linkType_ != otString) {
    char message[64];
    std::snprintf(message, sizeof message, "Cannot Convert to %s", LinkTypeName(linkType_));
    throw EConvertError(message);
  }
  ItemAt(index).Text = std::make_shared<const std::string>(text);
}

// Sparse map.

GdfSparseMap::GdfSparseMap(TFreeValue freeValue) : freeValue_(freeValue) {}

GdfSparseMap::~GdfSparseMap() {
  // The tree under root r is r + 1 blocks deep. Blocks on the chain were unhooked from their tree
  // before they got there, so the two loops free no block twice.
  for (int r = 0; r < 4; ++r) FreeTree(roots_[r], r + 1);
  while (chain_) {
    TBlock* next = chain_->Parent;
    std::unique_ptr<TBlock> owned(chain_);
    chain_ = next;
  }
}

void GdfSparseMap::FreeTree(TBlock* block, int levels) {
  if (!block) return;
  for (void* entry : block->Entries) {
    if (!entry) continue;
    // Above the last level the entries are blocks; at level 1 they are the caller's values, which
    // are freed only if the map owns them.
    if (levels > 1) FreeTree(static_cast<TBlock*>(entry), levels - 1);
    else if (OwnsValues && freeValue_) freeValue_(entry);
  }
  std::unique_ptr<TBlock> owned(block);
}

GdfSparseMap::TBlock* GdfSparseMap::NewBlock(TBlock* parent) {
  TBlock* block;
  if (chain_) {
    block = chain_;
    // While a block is on the chain, Parent is its chain link, so the chain must advance before
    // Parent is overwritten below.
    chain_ = chain_->Parent;
  } else {
    block = std::make_unique<TBlock>().release();
  }
  std::memset(block, 0, sizeof(TBlock));
  block->Parent = parent;
  ++blocks_;
  return block;
}

void GdfSparseMap::ReleaseBlock(TBlock* block) {
  --blocks_;
  if (KeepBlocks) {
    block->Parent = chain_;
    chain_ = block;
  } else {
    std::unique_ptr<TBlock> owned(block);
  }
}

int GdfSparseMap::KeptBlockCount() const noexcept {
  int n = 0;
  for (TBlock* b = chain_; b; b = b->Parent) ++n;
  return n;
}

namespace {

// The root and the indexes on the way from it to key's entry.
struct TPath {
  int root;
  int depth;  // blocks below the root
  unsigned index[4];
};

// Each tree starts where the one before ends; subtracting 1 at every level makes its first index
// 0. Keys 0 to 255 use root 0, 256 to 65791 root 1, 65792 to 16843007 root 2, the rest root 3. Key
// 256 gives the indexes 0, 0 and key 65792 gives 0, 0, 0.
TPath PathOf(std::uint32_t key) {
  TPath p{};
  if (key < 256) {
    p.root = 0;
    p.depth = 0;
    p.index[0] = key;
    return p;
  }
  std::uint32_t a = (key >> 8) - 1;
  if (a < 256) {
    p.root = 1;
    p.depth = 1;
    p.index[0] = a;
    p.index[1] = key & 255;
    return p;
  }
  const std::uint32_t b = (a >> 8) - 1;
  a &= 255;
  if (b < 256) {
    p.root = 2;
    p.depth = 2;
    p.index[0] = b;
    p.index[1] = a;
    p.index[2] = key & 255;
    return p;
  }
  p.root = 3;
  p.depth = 3;
  p.index[0] = (b >> 8) - 1;
  p.index[1] = b & 255;
  p.index[2] = a;
  p.index[3] = key & 255;
  return p;
}

}  // namespace

void* GdfSparseMap::Get(std::uint32_t key) const {
  const TPath p = PathOf(key);
  const TBlock* block = roots_[p.root];
  for (int level = 0; block && level < p.depth; ++level) block = static_cast<const TBlock*>(block->Entries[p.index[level]]);
  return block ? block->Entries[p.index[p.depth]] : nullptr;
}

void GdfSparseMap::Set(std::uint32_t key, void* value) {
  const TPath p = PathOf(key);
  if (value) {
    if (!roots_[p.root]) roots_[p.root] = NewBlock(nullptr);
    TBlock* block = roots_[p.root];
    for (int level = 0; level < p.depth; ++level) {
      void*& entry = block->Entries[p.index[level]];
      if (!entry) {
        entry = NewBlock(block);
        ++block->Count;
      }
      block = static_cast<TBlock*>(entry);
    }
    void*& entry = block->Entries[p.index[p.depth]];
    // Count is the number of entries in use, so only filling an empty one raises it. Storing the
    // same pointer again must not free it.
    if (!entry) ++block->Count;
    else if (entry != value && OwnsValues && freeValue_) freeValue_(entry);
    entry = value;
    return;
  }
  TBlock* path[4] = {};
  // Removal walks only existing blocks and creates none; the path is remembered so that emptied
  // blocks can be unhooked from their parents afterwards.
  TBlock* block = roots_[p.root];
  for (int level = 0; block && level < p.depth; ++level) {
    path[level] = block;
    block = static_cast<TBlock*>(block->Entries[p.index[level]]);
  }
  if (!block || !block->Entries[p.index[p.depth]]) {
    LastRemoved = nullptr;
    return;
  }
  path[p.depth] = block;
  LastRemoved = block->Entries[p.index[p.depth]];
  block->Entries[p.index[p.depth]] = nullptr;
  --block->Count;
  if (OwnsValues && freeValue_) freeValue_(LastRemoved);
  // Release emptied blocks up to the root.
  for (int level = p.depth; level >= 0 && path[level]->Count == 0; --level) {
    ReleaseBlock(path[level]);
    if (level > 0) {
      // Clearing the parent's entry lowers its count, which the next round of the loop tests.
      // Removing key 256 as the only key under root 1 thus releases both blocks and clears the
      // root.
      path[level - 1]->Entries[p.index[level - 1]] = nullptr;
      --path[level - 1]->Count;
    } else {
      roots_[p.root] = nullptr;
    }
  }
}

void* MapGet(const GdfSparseMap& map, std::uint32_t key) { return map.Get(key); }
void MapSet(GdfSparseMap& map, std::uint32_t key, void* value) { map.Set(key, value); }
