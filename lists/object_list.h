#pragma once
// TaObjectList: a list of object references over TaTemplateList. When it
// owns its objects, every object the list drops (Delete, Remove, Clear,
// destruction) is freed; Extract hands one back without freeing it.
//
// TaObjectList holds the platform's TObject (see lists/object.h);
// TaObjectListOf<T> serves classes with another polymorphic base. T must be
// deletable through T*.

#include <memory>

#include "lists/object.h"
#include "lists/template_list.h"

// Clears the slot, then frees the object.
template <class T>
void ObjectItemFree(T*& slot) {
  std::unique_ptr<T> owned(slot);
  slot = nullptr;
}

template <class T>
class TaObjectListOf : public TaTemplateList<T*> {
  using Base = TaTemplateList<T*>;

public:
  explicit TaObjectListOf(bool ownsObjects = false)
      : Base(ownsObjects ? &ObjectItemFree<T> : nullptr, nullptr, nullptr),
        ownsObjects_(ownsObjects) {}

  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool value) {
    if (value == ownsObjects_) return;
    ownsObjects_ = value;
    Base::SetDisposeProc(value ? &ObjectItemFree<T> : nullptr);
  }

  T* GetObject(int index) const { return this->GetItem(index); }

  // Removes the first slot holding obj without freeing it; obj, or null
  // when it is not in the list.
  T* Extract(T* obj) {
    const int i = IndexOfRef(obj);
    if (i < 0) return nullptr;
    this->TakeOut(i);
    return obj;
  }

  // Deletes (and, when owning, frees) the first slot holding obj; its former
  // index or -1.
  int Remove(T* obj) {
    const int i = IndexOfRef(obj);
    if (i >= 0) this->Delete(i);
    return i;
  }

  // Capacity := Count.
  void Pack() { this->ShrinkToCount(); }

private:
  int IndexOfRef(const T* obj) const {
    for (int i = 0; i < this->Count(); ++i)
      if (this->ItemAt(i) == obj) return i;
    return -1;
  }

  bool ownsObjects_;
};

using TaObjectList = TaObjectListOf<TObject>;
