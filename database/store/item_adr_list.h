#pragma once
// List of item addresses, each with one link value that is an object, a
// text or an integer depending on the list's link type. Result sets, record
// selections and the data-set components keep their records in it.

#include <cstdint>
#include <memory>
#include <string>

#include "database/store/item_address.h"
#include "lists/object.h"
#include "lists/template_list.h"

enum TLinkObjectType : std::uint8_t { otObject = 0, otString = 1, otInteger = 2 };

struct TItemAdrRec {
  GdfItemAddress Address{0, 0};  // the empty item is all zero
  TObject* Object = nullptr;                 // otObject
  std::shared_ptr<const std::string> Text;   // otString
  std::int32_t Integer = 0;                  // otInteger
};

// Page numbers compared unsigned, then slots.
int CompareItemAddresses(const TItemAdrRec& a, const TItemAdrRec& b, void* userData);

class TaItemAdrList : public TaTemplateList<TItemAdrRec> {
  using Base = TaTemplateList<TItemAdrRec>;

public:
  explicit TaItemAdrList(TCompare compare = &CompareItemAddresses);
  ~TaItemAdrList() override;

  int AddAddress(const GdfItemAddress& address);
  int AddAddressWithValue(const GdfItemAddress& address, std::int32_t value);
  // Binary search while sorted for insert, else a linear scan; absent:
  // index is the insert position (sorted) or Count (unsorted).
  bool FindAddress(const GdfItemAddress& address, int& index) const;
  void GetAddress(int index, GdfItemAddress& address) const;
  GdfItemAddress GetAddress(int index) const;
  int IndexOfAddress(const GdfItemAddress& address) const;
  void SetAddress(int index, const GdfItemAddress& address);
  void Sort(TCompare compare, void* userData) override;
  // Orders the items by another function (record contents); searches then
  // scan linearly.
  void SortBy(TCompare compare, void* userData);

  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool value);
  TLinkObjectType LinkType() const { return linkType_; }
  void SetLinkType(TLinkObjectType type);
  void GetLinkText(int index, std::string& text) const;
  std::string GetLinkText(int index) const;
  void SetLinkText(int index, const std::string& text);

  static const char* LinkTypeName(TLinkObjectType type);

protected:
  bool SameItem(const TItemAdrRec& a, const TItemAdrRec& b) const override;

private:
  void UpdateDisposeProc();
  bool ownsObjects_ = false;
  TLinkObjectType linkType_ = otObject;
};

// 256-ary radix map from 32-bit keys to references (the XML writer's map of
// objects already written).
class GdfSparseMap {
public:
  using TFreeValue = void (*)(void* value);

  explicit GdfSparseMap(TFreeValue freeValue = nullptr);
  ~GdfSparseMap();
  GdfSparseMap(const GdfSparseMap&) = delete;
  GdfSparseMap& operator=(const GdfSparseMap&) = delete;

  void* Get(std::uint32_t key) const;
  // A null value removes the key (LastRemoved := the old value).
  void Set(std::uint32_t key, void* value);

  bool KeepBlocks = false;  // emptied blocks go to the chain instead of being freed
  bool OwnsValues = false;  // a removed value is freed with freeValue
  void* LastRemoved = nullptr;

  int BlockCount() const noexcept { return blocks_; }
  int KeptBlockCount() const noexcept;

  struct TBlock {
    void* Entries[256];
    TBlock* Parent;
    int Count;
  };

private:
  TBlock* NewBlock(TBlock* parent);
  void ReleaseBlock(TBlock* block);
  void FreeTree(TBlock* block, int levels);
  TBlock* roots_[4] = {nullptr, nullptr, nullptr, nullptr};
  TBlock* chain_ = nullptr;  // released blocks, linked through Parent
  TFreeValue freeValue_;
  int blocks_ = 0;
};

void* MapGet(const GdfSparseMap& map, std::uint32_t key);
void MapSet(GdfSparseMap& map, std::uint32_t key, void* value);
