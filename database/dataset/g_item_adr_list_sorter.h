#pragma once
// Sorting an address list by record contents: TGItemAdrListSorter turns the
// sort fields of a record into one byte string (the sort key, kept as the
// entry's link text) and orders entries by comparing keys. One TLinkField per
// sort field knows where its value comes from: the stored record, a record
// that an object-identifier field refers to, or the data set's field object.
//
// A key is the segments of every sort field in order, then byte 0. A
// segment starts with its type byte (sort_key::k...): null alone; a text
// (ordinal or locale comparison) followed by byte 0; a 32-bit integer, a
// double or a 64-bit object identifier, each little-endian. A descending
// segment has byte 6 in front.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/store/item_adr_list.h"

class TDataSet;
class TField;
class TGdfField;
class TGdfItemClass;
class TGdfObjectIDField;

namespace sort_key {
constexpr std::uint8_t kNull = 0;
constexpr std::uint8_t kTextOrdinal = 1;
constexpr std::uint8_t kTextLocale = 2;
constexpr std::uint8_t kInteger = 3;
constexpr std::uint8_t kDouble = 4;
constexpr std::uint8_t kObjectID = 5;
constexpr std::uint8_t kDescending = 6;

// Compares two keys of `segments` segments each (negative when a sorts
// first). Equal segments, nulls included, go on to the next one; only the
// keys' end stops the comparison. Doubles order by value with NaN equal to
// NaN and after every number. A segment count of 0 or less compares up to
// the end of the shorter key.
int CompareKeys(std::string_view a, std::string_view b, int segments);
}  // namespace sort_key

// The class of the record that an object-identifier field (at the current
// record) refers to; nullptr when there is none or it cannot be determined.
using TReferencedClassFunc = std::function<TGdfItemClass*(TGdfObjectIDField* field)>;

class TLinkField {
public:
  // field: a field of the data set whose structure (item class) is given;
  // the stored field is looked up by name in structure.
  TLinkField(TField* field, bool descending, TGdfItemClass* structure);

  // The stored field that holds the value at the current record: the
  // structure's own field, or one reached through object-identifier
  // references (referencedClass gives the class each reference leads to).
  TGdfField* ResolveField(const TReferencedClassFunc& referencedClass) const;

  bool Descending = false;
  std::string Path;           // field name or "."-path read in a referenced record
  bool Direct = false;        // the value is read from stored records
  bool ViaReference = false;  // the value lies in a referenced record
  bool MultiLevel = false;    // Path has several parts
  std::vector<std::string> PathParts;  // Path's parts when MultiLevel
  bool RawObjectID = false;   // an object-identifier field shown as its identifier
  TGdfField* StoredField = nullptr;
  TField* DataSetField = nullptr;
};

class TGItemAdrListSorter {
public:
  static constexpr int kOrdinal = 1;
  static constexpr int kLocale = 2;

  TGItemAdrListSorter();
  ~TGItemAdrListSorter();
  TGItemAdrListSorter(const TGItemAdrListSorter&) = delete;
  TGItemAdrListSorter& operator=(const TGItemAdrListSorter&) = delete;

  // Sets up one key part per sort field of order ("A;B|B": fields, then
  // after "|" those that sort descending) over table's fields (the
  // framework's lookup error for an unknown name). Answers whether keys
  // must be sorted: (always or a list is given) and there is a sort field,
  // or some sort field is not a plain stored field (calculated, lookup,
  // internal-calculated, an object-identifier field shown by reference).
  bool PrepareSort(const TaItemAdrList* list, TDataSet* table, TGdfItemClass* structure, bool always,
                   const std::string& order);
  // The key of the current record: direct parts from the stored fields at
  // the record the table's provider stands on, the others through the data
  // set's field objects (the caller points the data set at the record).
  void BuildSortKey(std::string& key) const;
  std::string BuildSortKey() const {
    std::string key;
    BuildSortKey(key);
    return key;
  }
  void ClearSortFields();

  // The address-list compare function; userData is the sorter.
  static int CompareSortKeys(const TItemAdrRec& a, const TItemAdrRec& b, void* userData);
  int CompareKeys(std::string_view a, std::string_view b) const {
    return sort_key::CompareKeys(a, b, KeyPartCount());
  }
  // Sorts list's entries by their keys.
  void Sort(TaItemAdrList& list);
  // Where key belongs in list (sorted by its keys): the first equal entry
  // when found, else the insert position.
  int FindSortPosition(const TaItemAdrList& list, const std::string& key) const;

  int StringCompareMode() const { return stringCompareMode_; }
  void SetStringCompareMode(int mode) { stringCompareMode_ = mode == kLocale ? kLocale : kOrdinal; }
  bool Direct() const { return direct_; }
  int KeyPartCount() const { return static_cast<int>(keyParts_.size()); }
  const TLinkField& KeyPart(int i) const { return *keyParts_[static_cast<std::size_t>(i)]; }
  const std::vector<TField*>& SortFields() const { return sortFields_; }

  // Leads object-identifier references to the referenced record's class
  // (unset: references resolve to nothing).
  TReferencedClassFunc ReferencedClass;

private:
  void BuildKeySegment(const TLinkField& part, std::string& key) const;
  std::vector<std::unique_ptr<TLinkField>> keyParts_;
  std::vector<TField*> sortFields_;
  int stringCompareMode_ = kOrdinal;
  bool direct_ = true;
};
