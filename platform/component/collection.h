#pragma once
// Collections: an owned, ordered list of items of one class, streamed as a
// collection value ("<" item ... end ">").

#include <memory>
#include <vector>

#include "platform/component/component.h"

class TCollection;

class TCollectionItem : public TPersistent {
  TV_CLASS(TCollectionItem)
public:
  TCollectionItem() = default;
  TCollection* Collection() const { return collection_; }
  int Index() const;
  void SetIndex(int index);
  int ID() const { return id_; }
  virtual std::string GetDisplayName() const { return ClassName(); }
  std::string GetNamePath() const override;
  TPersistent* GetOwner() const override;

protected:
  // Call when a published value changed (tells the collection).
  void Changed(bool allItems = false);

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
  TV_CLASS(TCollection)
public:
  explicit TCollection(const TClassInfo& itemClass, TPersistent* owner = nullptr);
  ~TCollection() override;

  const TClassInfo& ItemClass() const { return *itemClass_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  void Assign(const TPersistent* source) override;
  TPersistent* GetOwner() const override { return owner_; }
  std::string GetNamePath() const override;

protected:
  // Creates an item of ItemClass; descendants may construct their own.
  virtual std::unique_ptr<TCollectionItem> CreateItem();
  // Called after a change (item null: the whole collection), outside BeginUpdate.
  virtual void Update(TCollectionItem* item);

private:
  friend class TCollectionItem;
  void Changed(TCollectionItem* item);
  const TClassInfo* itemClass_;
  TPersistent* owner_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int updateCount_ = 0;
  int nextId_ = 0;
};
