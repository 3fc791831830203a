#pragma once
// TaStringList: a list of (string, object) records over TaTemplateList.
// Created with StrListRecCompareText it is sorted and case-insensitive;
// without a compare function it keeps the order of insertion and compares
// names case-sensitively.
//
// TaStringListOf<T> holds T* objects; TaStringList holds the platform's
// TObject (see lists/object.h).

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "lists/compare_text.h"
#include "lists/object.h"
#include "lists/template_list.h"

template <class T>
struct TStrListRecOf {
  std::string S;
  T* Obj = nullptr;
};
using TStrListRec = TStrListRecOf<TObject>;

// Compares the S fields ignoring the case of ASCII letters (other bytes by
// code); UserData is ignored.
template <class T>
int StrListRecCompareText(const TStrListRecOf<T>& a, const TStrListRecOf<T>& b, void* /*userData*/) {
  return lists::CompareTextAscii(a.S, b.S);
}

// Dispose procedure while the list does not own its objects: frees S.
template <class T>
void StrListRecClear(TStrListRecOf<T>& slot) {
  std::string().swap(slot.S);
}

// Dispose procedure while the list owns its objects: frees S and the object
// and clears the reference.
template <class T>
void StrListRecFree(TStrListRecOf<T>& slot) {
  std::string().swap(slot.S);
  std::unique_ptr<T> owned(slot.Obj);
  slot.Obj = nullptr;
}

template <class T>
class TaStringListOf : public TaTemplateList<TStrListRecOf<T>> {
  using Base = TaTemplateList<TStrListRecOf<T>>;

public:
  using Rec = TStrListRecOf<T>;
  using typename Base::TCompare;

  explicit TaStringListOf(TCompare compare = nullptr) : Base(&StrListRecClear<T>, nullptr, compare) {}

  bool OwnsObjects() const { return ownsObjects_; }
  virtual void SetOwnsObjects(bool value) {
    if (value == ownsObjects_) return;
    ownsObjects_ = value;
    this->SetDisposeProc(value ? &StrListRecFree<T> : &StrListRecClear<T>);
  }

  int AddObject(std::string_view s, T* obj) { return this->Add(Rec{std::string(s), obj}); }

  // Removes the item without disposing it.
  Rec ExtractAt(int index) {
    this->CheckIndex(index);
    return this->TakeOut(index);
  }
  void ExtractAt(int index, Rec& item) { item = ExtractAt(index); }

  // Sorted (SortedForInsert): binary search; index = its position or the
  // insert position. Unsorted: linear scan; index = Count when absent.
  bool Find(std::string_view s, int& index) const {
    const Rec key{std::string(s), nullptr};
    if (this->SortedForInsert() && this->Compare()) {
      const int r = this->BinarySearch(key, this->Compare(), nullptr);
      index = r > 0 ? r - 1 : -r;
      return r > 0;
    }
    for (int i = 0; i < this->Count(); ++i) {
      if (this->ItemAt(i).S == key.S) {
        index = i;
        return true;
      }
    }
    index = this->Count();
    return false;
  }

  int IndexOfName(std::string_view s) const { return this->IndexOf(Rec{std::string(s), nullptr}, true); }

  T* ObjectByName(std::string_view s) const {
    const int i = IndexOfName(s);
    return i >= 0 ? this->ItemAt(i).Obj : nullptr;
  }

  const std::string& GetString(int index) const { return this->GetItem(index).S; }
  T* GetObject(int index) const { return this->GetItem(index).Obj; }

  int IndexOfObject(const T* obj) const {
    for (int i = 0; i < this->Count(); ++i)
      if (this->ItemAt(i).Obj == obj) return i;
    return -1;
  }

  // Present: a null obj on an owning list deletes the entry; otherwise a
  // different obj replaces the stored one (freed when owned). Absent: a
  // non-null obj is added.
  void SetObjectByName(std::string_view s, T* obj) {
    const int i = IndexOfName(s);
    if (i >= 0) {
      if (!obj && ownsObjects_) {
        this->Delete(i);
        return;
      }
      Rec& rec = this->ItemAt(i);
      if (rec.Obj != obj) {
        std::unique_ptr<T> old(ownsObjects_ ? rec.Obj : nullptr);
        rec.Obj = obj;
      }
      return;
    }
    if (obj) AddObject(s, obj);
  }

protected:
  bool SameItem(const Rec& a, const Rec& b) const override { return a.S == b.S; }

private:
  bool ownsObjects_ = false;
};

using TaStringList = TaStringListOf<TObject>;
