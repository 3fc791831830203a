#pragma once
// Base of every schema object: the storage root, item classes, fields,
// tables, indexes and the page lists below them. An object is either a
// schema template (read from "$ROOT", owns its header) or an opened object
// made from a template for use (shares the template's header, never frees
// it). Children are owned by their parent and found by name.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/schema/schema_headers.h"
#include "database/schema/xml_persistence.h"
#include "database/store/item_address.h"
#include "lists/hash_list.h"

class TGdfStorage;
class TGdfPageReader;
class TGdfPersistentObject;

class TGdfItemClass;

// One subscriber's callbacks on a table's record events, each called with
// (table, item class of the record).
using TGdfEventCallback = std::function<void(TGdfPersistentObject* table, TGdfItemClass* cls)>;
class TGdfEventListner {
public:
  explicit TGdfEventListner(const void* subscriber) : Subscriber(subscriber) {}
  const void* Subscriber;
  TGdfEventCallback BeforePost, BeforeDelete, AfterPost, AfterInsert, PostFailed;
};

// Listeners of an object's changes, in subscription order.
class TGdfEvents : public TObject {
public:
  explicit TGdfEvents(TGdfPersistentObject* owner) : owner_(owner) {}
  TGdfPersistentObject* Owner() const { return owner_; }
  TGdfEventListner* ListenerFor(const void* subscriber);
  TGdfEventListner* FindListener(const void* subscriber) const;
  // Takes the listener out; it is returned unless freeIt.
  std::unique_ptr<TGdfEventListner> RemoveListener(const void* subscriber, bool freeIt = true);
  void AddListener(std::unique_ptr<TGdfEventListner> listener);
  int ListenerCount() const { return static_cast<int>(listeners_.size()); }
  void FireBeforePost(TGdfPersistentObject* table, TGdfItemClass* cls) { Fire(&TGdfEventListner::BeforePost, table, cls); }
  void FireAfterPost(TGdfPersistentObject* table, TGdfItemClass* cls) { Fire(&TGdfEventListner::AfterPost, table, cls); }
  void FireBeforeDelete(TGdfPersistentObject* table, TGdfItemClass* cls) { Fire(&TGdfEventListner::BeforeDelete, table, cls); }
  void FireAfterInsert(TGdfPersistentObject* table, TGdfItemClass* cls) { Fire(&TGdfEventListner::AfterInsert, table, cls); }
  void FirePostFailed(TGdfPersistentObject* table, TGdfItemClass* cls) { Fire(&TGdfEventListner::PostFailed, table, cls); }

private:
  void Fire(TGdfEventCallback TGdfEventListner::*which, TGdfPersistentObject* table, TGdfItemClass* cls);
  TGdfPersistentObject* owner_;
  std::vector<std::unique_ptr<TGdfEventListner>> listeners_;
  // The listener snapshots of the Fires under way, innermost first: one that
  // leaves is struck out of them, so that it is neither called nor looked at.
  struct TFiring {
    std::span<TGdfEventListner*> Now;
    TFiring* Outer;
  };
  TFiring* firing_ = nullptr;
  // Listeners that left during a Fire, freed when the outermost one ends
  // (a callback may be the one that left).
  std::vector<std::unique_ptr<TGdfEventListner>> left_;
};

// Objects by the OwnAddress of their headers, sorted for binary search.
class TGdfHeaderToObjectArray {
public:
  struct TEntry {
    GdfItemAddress Address;
    TGdfPersistentObject* Object;
  };
  void Clear() { entries_.clear(); }
  void Add(const GdfItemAddress& address, TGdfPersistentObject* object) { entries_.push_back({address, object}); }
  void Sort();
  TGdfPersistentObject* Find(const GdfItemAddress& address) const;
  void Remove(TGdfPersistentObject* object);
  int Count() const { return static_cast<int>(entries_.size()); }
  const TEntry& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

private:
  std::vector<TEntry> entries_;
};

class TGdfPersistentObject : public TIUnknownWrapper, public IGxmlPersistent {
  TV_CLASS(TGdfPersistentObject)
public:
  // classObject null creates a schema template.
  explicit TGdfPersistentObject(TGdfPersistentObject* classObject = nullptr);
  ~TGdfPersistentObject() override;
  TGdfPersistentObject(const TGdfPersistentObject&) = delete;
  TGdfPersistentObject& operator=(const TGdfPersistentObject&) = delete;

  // The virtual constructor: an object of this object's class.
  virtual std::unique_ptr<TGdfPersistentObject> Create(TGdfPersistentObject* classObject) const;
  virtual void LoadHeader();
  virtual void StoreHeader();
  virtual void Loaded();
  virtual void Unload();
  // Schema proper (item classes, fields) as opposed to lists holding data.
  virtual bool IsSchemaObject() const { return false; }
  // A new definition (TGdfStorage::DefineObject) is in its parent and about
  // to store its header: an item class lays out its fields here.
  virtual void Defined() {}
  // An object a dotted path may name below this one without being its child
  // (an item class's derived classes); nullptr when there is none.
  virtual TGdfPersistentObject* NestedByName(std::string_view) { return nullptr; }

  // A template creates the header of its class on first request.
  TGHPersistentObject* Header();
  const TGHPersistentObject* Header() const { return const_cast<TGdfPersistentObject*>(this)->Header(); }
  TGdfPersistentObject* ClassObject() { return classObject_ ? classObject_ : this; }
  const TGdfPersistentObject* ClassObject() const { return classObject_ ? classObject_ : this; }
  bool IsTemplate() const { return classObject_ == nullptr; }
  const std::string& ObjectName() const { return Header()->ObjectName(); }
  const GdfItemAddress& OwnAddress() const { return Header()->OwnAddress; }

  // Opened object from a template, children included.
  TGdfPersistentObject* Instantiate(TGdfPersistentObject* parent, TGdfStorage* storage, TGdfPageReader* reader);
  // The same, handing the object to the caller when parent is null.
  std::unique_ptr<TGdfPersistentObject> InstantiateUnowned(TGdfStorage* storage, TGdfPageReader* reader);

  TGdfPersistentObject* Parent() const { return parent_; }
  // Moves an object that has a parent to another one (null: the caller
  // takes it back, see ExtractChild).
  void SetParent(TGdfPersistentObject* parent);
  // Gives obj to parent (Parent := parent); an opened object whose parent
  // is the storage goes to the storage's opened list.
  static TGdfPersistentObject* Adopt(std::unique_ptr<TGdfPersistentObject> obj, TGdfPersistentObject* parent);
  std::unique_ptr<TGdfPersistentObject> ExtractChild(TGdfPersistentObject* obj);
  void RemoveChild(TGdfPersistentObject* obj, bool freeIt);
  int ObjectsCount() const { return static_cast<int>(children_.size()); }
  // A child, completely loaded (see Resolved).
  TGdfPersistentObject* Child(int i) const { return Ready(children_[static_cast<std::size_t>(i)].get()); }
  TGdfPersistentObject* ChildByName(std::string_view name) const;
  // A child as far as it is loaded: its header and class always, its own
  // children and what its Loaded builds only once it is resolved. For walks
  // that read names or dirty flags and must not load the rest.
  TGdfPersistentObject* PeekChild(int i) const { return children_[static_cast<std::size_t>(i)].get(); }
  // False for an object of the storage's schema whose descendants have not
  // been read yet: the storage reads them (and runs Loaded) when the object
  // is first handed out by Child or ChildByName.
  bool Resolved() const { return !unresolved_.load(std::memory_order_acquire); }
  int IndexOfChild(const TGdfPersistentObject* obj) const;

  TGdfStorage* Storage() const { return storage_; }
  void SetStorage(TGdfStorage* storage);
  TGdfPageReader* PageReader() const { return reader_; }
  virtual void SetPageReader(TGdfPageReader* reader);
  bool ReadOnly() const;

  virtual void DropObject();
  // "Name=Value;Child.Name=Value"; bad pairs are ignored.
  void SetProperties(const std::string& text);
  void RenameChild(const std::string& oldName, const std::string& newName);
  virtual void StoreChanges(bool dataOnly);
  virtual void Reload(bool dataOnly);
  TGdfPersistentObject* FindByPath(std::string_view dottedName);
  std::string FullName() const;
  TGdfEvents* GetEvents();
  void BuildAddressIndex(TGdfHeaderToObjectArray& out,
                         const std::function<bool(TGdfPersistentObject*)>& filter) const;

  // The header's name changed: re-key in the parent's name index.
  void NameChanged(const std::string& oldName);

  // XML persistence: the children are written as the stream property "Objects".
  bool WantsWrite(GdfXmlWriter&) override { return true; }
  void WriteExtra(GdfXmlWriter& writer) override;

protected:
  virtual std::unique_ptr<TGHPersistentObject> NewHeader();
  TGdfPersistentObject* InstantiateInto(TGdfPersistentObject* parent, TGdfStorage* storage, TGdfPageReader* reader,
                                        std::unique_ptr<TGdfPersistentObject>& unowned);
  // Adds a child (ParentIndex and ParentAddress follow).
  TGdfPersistentObject* AddChild(std::unique_ptr<TGdfPersistentObject> obj);
  TGdfStorage* storage_ = nullptr;
  TGdfPageReader* reader_ = nullptr;

private:
  friend class TGdfStorage;
  static TGdfPersistentObject* Ready(TGdfPersistentObject* obj) {
    if (obj && obj->unresolved_.load(std::memory_order_acquire)) obj->Resolve();
    return obj;
  }
  void Resolve();
  // Read-only published values.
  void IgnoreBool(bool) {}
  void IgnoreInt(int) {}
  TGdfPersistentObject* classObject_;
  TGHPersistentObject* header_ = nullptr;
  std::unique_ptr<TGHPersistentObject> ownedHeader_;
  TGdfPersistentObject* parent_ = nullptr;
  std::vector<std::unique_ptr<TGdfPersistentObject>> children_;
  THashList names_;
  std::unique_ptr<TGdfEvents> events_;
  bool destroying_ = false;
  // Set while the storage has not read this object's descendants; cleared
  // (under the storage's lock) once they are all in place.
  std::atomic<bool> unresolved_{false};
  bool resolving_ = false;
};

class TGdfSchemaObject : public TGdfPersistentObject {
  TV_CLASS(TGdfSchemaObject)
public:
  using TGdfPersistentObject::TGdfPersistentObject;
  bool IsSchemaObject() const override { return true; }
};

// The virtual constructor and header of a class, in its body.
#define TV_PERSISTENT(Name, HeaderClass)                                                           \
  TV_CLASS(Name)                                                                              \
  std::unique_ptr<TGdfPersistentObject> Create(TGdfPersistentObject* classObject) const override { \
    return std::make_unique<Name>(classObject);                                               \
  }                                                                                           \
  HeaderClass* Hdr() { return static_cast<HeaderClass*>(this->Header()); }                                    \
  const HeaderClass* Hdr() const { return static_cast<const HeaderClass*>(this->Header()); }                  \
                                                                                              \
protected:                                                                                    \
  std::unique_ptr<TGHPersistentObject> NewHeader() override { return std::make_unique<HeaderClass>(this); } \
                                                                                              \
public:
