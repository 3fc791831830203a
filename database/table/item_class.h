#pragma once
// Item classes: the record structures of the database. A class has fields
// and may derive from another item class (its parent in the schema tree),
// inheriting its fields first; a table stores records of one root class and
// all its sub-classes. Fields read their bytes through the item provider of
// the list they are bound to. An optional interface object per class gives
// typed access to the fields through published properties.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/schema/item_provider.h"
#include "database/schema/persistent_object.h"

class TGdfItemClass;
class TGdfInterfaceStruct;

class Variant;
class TGdfBooleanField;
class TGdfIntegerField;
class TGdfFloatField;
class TGdfDateTimeField;
class TGdfCharField;
class TGdfByteArrayField;
class TGdfObjectIDField;
class TGdfReferenceField;
class TGdfShortReferenceField;
class TGdfBlobField;

// Base of the field classes: the position in the record, the class it
// belongs to, the stored bytes of the current record (browse state) or a
// pending value (edit state, provider state 2), and a default taken from
// the header's DefaultValue. Every type keeps its value in its stored byte
// form, which records, index keys and the update log share.
class TGdfField : public TGdfSchemaObject {
  TV_PERSISTENT(TGdfField, TGHField)
public:
  using TGdfSchemaObject::TGdfSchemaObject;
  std::int32_t FieldIndex() const { return Hdr()->FieldIndex(); }
  TGdfItemClass* ItemClass() const { return itemClass_; }
  void SetItemClass(TGdfItemClass* c) { itemClass_ = c; }
  virtual void BindProvider(TGdfItemProvider* provider) { provider_ = provider; }
  TGdfItemProvider* Provider() const { return provider_; }
  // The current record's bytes of this field (false when it has none).
  bool FieldData(const std::uint8_t*& ptr, int& length) const;
  virtual int TypeId() const { return 64; }
  // Order of two stored values: the type's comparison over the shorter
  // length, a longer value sorting last on a tie.
  virtual int CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const;
  // A key value that sorts after low and not after high, as short as the
  // type allows.
  virtual std::string MakeSeparator(const std::uint8_t* low, int llen, const std::uint8_t* high, int hlen) const;
  // Whether a stored value of that many bytes is one this type writes
  // (fixed-size types check their size; a store check reports the others).
  virtual bool StoredSizeValid(int) const { return true; }

  // Value state.
  bool InEditState() const;
  // No value and no default.
  bool IsNull() const;
  // The bytes Post writes: the value, else the default; false for none.
  bool GetData(const std::uint8_t*& ptr, int& length) const;
  // The value without the default; false for none.
  bool ValueData(const std::uint8_t*& ptr, int& length) const;
  void Clear();
  // Stored bytes into the pending value, not marked modified; nullptr is null.
  virtual void LoadValue(const std::uint8_t* ptr, int length);
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  bool IndexKeyField = false;
  // The default in stored form (none when the text is empty or does not convert).
  bool DefaultData(const std::uint8_t*& ptr, int& length) const;

  virtual std::string GetAsString() const;
  virtual void SetAsString(const std::string& text);
  virtual Variant GetAsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  virtual void Assign(const TGdfField& source);

protected:
  // Stores a new pending value (edit state only, else "Cannot edit").
  void SetPending(std::string bytes);
  void RequireEdit() const;
  // The DefaultValue text converted to stored form; false when it does not convert.
  virtual bool ConvertDefault(const std::string& text, std::string& out) const;
  std::string pending_;
  bool null_ = true;
  bool modified_ = false;

private:
  TGdfItemClass* itemClass_ = nullptr;
  TGdfItemProvider* provider_ = nullptr;
  mutable std::string defaultText_;
  mutable std::string defaultBytes_;
  mutable bool defaultKnown_ = false;
  mutable bool hasDefault_ = false;
};

// Typed access to an item class's fields through published properties
// whose types are field classes.
class TGdfInterfaceStruct : public TIUnknownWrapper {
  TV_CLASS(TGdfInterfaceStruct)
public:
  TGdfInterfaceStruct() : TIUnknownWrapper(false) {}
  ~TGdfInterfaceStruct() override;
  virtual void LinkItemClass(TGdfItemClass* itemClass) { itemClass_ = itemClass; }
  void BindProvider(TGdfItemProvider* provider, bool owns = false);
  TGdfItemClass* ItemClass() const { return itemClass_; }
  TGdfItemProvider* Provider() const { return provider_; }

private:
  bool ownsProvider_ = false;
  TGdfItemProvider* provider_ = nullptr;
  TGdfItemClass* itemClass_ = nullptr;
};

class TGdfInterfaceObject : public TGdfInterfaceStruct {
  TV_CLASS(TGdfInterfaceObject)
public:
  TGdfObjectIDField* ThisID = nullptr;
};

class TBlobClassNode : public TGdfInterfaceStruct {
  TV_CLASS(TBlobClassNode)
public:
  TGdfObjectIDField* BlobID = nullptr;
  TGdfIntegerField* Position = nullptr;
  TGdfByteArrayField* Data = nullptr;
};

class TBlobClass : public TBlobClassNode {
  TV_CLASS(TBlobClass)
public:
  TGdfIntegerField* BlobSize = nullptr;
};

class TGdfItemClass : public TGdfSchemaObject {
  TV_PERSISTENT(TGdfItemClass, TGHItemClass)
public:
  explicit TGdfItemClass(TGdfPersistentObject* classObject = nullptr);
  ~TGdfItemClass() override;

  void Loaded() override;
  // A new class lays out its fields, or those of the root class it joins.
  void Defined() override;
  // A derived class of this one by name.
  TGdfPersistentObject* NestedByName(std::string_view name) override { return ClassByName(name); }
  void BuildStructure(int inheritedCount = 0);
  void LinkInterface();
  void BindProvider(TGdfItemProvider* provider);

  TGdfField* FieldByName(std::string_view name) const;
  int FieldCount() const { return static_cast<int>(fieldsByIndex_.size()); }
  TGdfField* Field(int i) const { return fieldsByIndex_[static_cast<std::size_t>(i)]; }
  // Every field takes its value from the provider's current record (null
  // where the record holds none) and starts an edit unmodified.
  void LoadFieldValues();
  bool InheritsFrom(TGdfItemClass* other);
  TGdfItemClass* ClassByName(std::string_view name);
  TGdfItemClass* ClassByAddress(const GdfItemAddress& address);
  int ClassCount() const;
  TGdfItemClass* ClassByIndex(int i) const;

  TGdfItemClass* ParentClass() const { return parentClass_; }
  TGdfItemClass* RootClass() const { return rootClass_ ? rootClass_ : const_cast<TGdfItemClass*>(this); }
  const std::vector<TGdfItemClass*>& SubClasses() const { return subClasses_; }
  const std::vector<TGdfReferenceField*>& ReferenceFields() const { return referenceFields_; }
  TGdfObjectIDField* ThisIDField() const { return thisIDField_; }
  TGdfInterfaceStruct* InterfaceObject() const { return interfaceObject_.get(); }
  int MaxFieldCount() const { return RootClass()->maxFieldCount_; }

  std::function<void(TGdfPersistentObject* table, TGdfItemClass* cls)> OnBeforePost;
  std::function<void(TGdfPersistentObject* table, TGdfItemClass* cls)> OnBeforeDelete;
  std::function<void(TGdfItemClass* cls)> OnDestroy;

private:
  std::vector<TGdfField*> fieldsByIndex_;
  THashList fieldNames_;
  std::vector<TGdfReferenceField*> referenceFields_;
  std::vector<TGdfItemClass*> subClasses_;
  TGdfItemClass* parentClass_ = nullptr;
  TGdfItemClass* rootClass_ = nullptr;
  std::unique_ptr<THashList> classIndex_;
  TGdfHeaderToObjectArray classAddressIndex_;
  int maxFieldCount_ = 0;
  int inheritedCount_ = 0;
  TGdfObjectIDField* thisIDField_ = nullptr;
  std::unique_ptr<TGdfInterfaceStruct> interfaceObject_;
  TGdfItemProvider* provider_ = nullptr;
};

class TGdfIndexObject : public TGdfItemClass {
  TV_PERSISTENT(TGdfIndexObject, TGHIndexObject)
public:
  using TGdfItemClass::TGdfItemClass;
  // The key fields in key order; KeyPositions maps a FieldIndex to its
  // position in the key (-1 for fields outside it); Reordered when the key
  // order is not the FieldIndex order.
  void SetKeyOrder(const std::vector<TGdfField*>& fields);
  const std::vector<TGdfField*>& KeyOrder() const { return keyOrder_; }
  const std::vector<int>& KeyPositions() const { return keyPositions_; }
  bool Reordered = false;
  // Set: a key with fewer values than the key fields sorts before the keys
  // it is a prefix of. Clear (the default, which table operations comparing
  // entries with filter keys rely on): a key equals every key it is a
  // prefix of. Seeks and ranges always compare with it cleared.
  bool PartialKeyTail = false;

private:
  std::vector<TGdfField*> keyOrder_;
  std::vector<int> keyPositions_;
};

// The interface object of an item class: a registered class named like it,
// or, with automatic interfaces, one generated for it; nullptr when none.
std::unique_ptr<TGdfInterfaceStruct> InterfaceClassFor(TGdfStorage* storage, TGdfItemClass* itemClass);
// A run-time class named like the item class, derived from its parent
// class's interface class, cached in the storage.
const TClassInfo& GenerateInterfaceClass(TGdfStorage* storage, TGdfItemClass* itemClass);

#include "database/table/field_types.h"
