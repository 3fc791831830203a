/*
 * Lays out the record structure of item classes and gives access to their fields by name, index
 * and published property. Loading the topmost class of a tree builds all of it: BuildStructure
 * places the inherited fields first, then the class's own, and then descends into the sub-classes.
 * The root keeps what the tree shares: the name index, the address index and the largest field
 * count. Field bytes can be read only after BindProvider has handed a provider down the tree, and
 * they always come from that provider's current record. Interface objects come from registered or
 * run-time generated classes, and LinkInterface points their properties at the fields.
 */
#include "database/table/item_class.h"

#include <algorithm>
#include <cstring>

#include "database/schema/page_list.h"
#include "database/schema/persistent_factory.h"
#include "database/schema/schema_headers.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/gdf_exception.h"
#include "database/store/item_address.h"
#include "platform/component/class_builder.h"
#include "platform/component/typinfo.h"
#include "platform/text.h"

using namespace database;

// ---- TGdfItemProvider ----

// A field's bytes in the provider's record: the field layer's part of the
// cursor.
bool TGdfItemProvider::FieldData(const TGdfField* field, const std::uint8_t*& ptr, int& length) {
  // Cleared first, so that the early exits leave a null pointer and length 0.
  ptr = nullptr;
  length = 0;
  const std::uint8_t* table = FieldTable();
  if (!table || !field) return false;
  const std::size_t avail = static_cast<std::size_t>(recordLength_ - dataOffset_);
  TGdfItemClass* fieldClass = field->ItemClass();
  // A field can be read when the record's class is the field's class, shares its class object or
  // derives from it. A sub-class's field asked of a parent's record has no data there. With either
  // class unset the test is skipped.
  if (ItemClass && fieldClass && ItemClass != fieldClass && ItemClass->ClassObject() != fieldClass->ClassObject() &&
      !ItemClass->InheritsFrom(fieldClass))
    return false;
  const int i = field->FieldIndex();
  // A negative index means that BuildStructure has not yet given the field a position.
  if (i < 0) return false;
  // Offsets come from the store: checked against the record before use.
  return CheckedPackedField(table, avail, i, ptr, length);
}

// ---- TGdfField ----

bool TGdfField::FieldData(const std::uint8_t*& ptr, int& length) const {
  if (!provider_) {
    ptr = nullptr;
    length = 0;
    return false;
  }
  return provider_->FieldData(this, ptr, length);
}

// ---- interfaces ----

TGdfInterfaceStruct::~TGdfInterfaceStruct() {
  // The temporary pointer deletes the provider at the end of this statement; a provider that is
  // not owned is left alone.
  if (ownsProvider_) std::unique_ptr<TGdfItemProvider> owned(provider_);
}

void TGdfInterfaceStruct::BindProvider(TGdfItemProvider* provider, bool owns) {
  // Binding the same provider again must not delete it: only the ownership flag changes then. A
  // different provider frees the old one if it was owned.
  if (ownsProvider_ && provider_ != provider) std::unique_ptr<TGdfItemProvider> owned(provider_);
  provider_ = provider;
  ownsProvider_ = owns;
}

namespace {
// Accepts letters, digits and underscores with no leading digit: "Item_2" passes, "2Item" and
// "IDX$Order" do not. The casts matter because the character tests are undefined for negative char
// values.
bool ValidIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}
}  // namespace

// Picks the base from the parent: the class of its interface object, else its cached generated
// class, else one generated now by recursion. For C below B below A with nothing available yet, A
// is generated first, then B, then C. A class without a parent derives from TGdfInterfaceStruct.
const TClassInfo& GenerateInterfaceClass(TGdfStorage* storage, TGdfItemClass* itemClass) {
  const TClassInfo* base = &TGdfInterfaceStruct::StaticClass();
  if (TGdfItemClass* parent = itemClass->ParentClass()) {
    if (parent->InterfaceObject()) {
      base = &parent->InterfaceObject()->ClassType();
    } else if (const TClassInfo* cached = storage->GeneratedClass(parent->ObjectName())) {
      base = cached;
    } else {
      base = &GenerateInterfaceClass(storage, parent);
    }
  }
  auto generator = std::make_unique<TNewClassGenerator>(*base, itemClass->ObjectName());
  // Taken before the move below, which leaves the local generator pointer empty.
  const TClassInfo& cls = generator->GetClass();
  storage->RegisterGeneratedClass(std::move(generator));
  return cls;
}

std::unique_ptr<TGdfInterfaceStruct> InterfaceClassFor(TGdfStorage* storage, TGdfItemClass* itemClass) {
  const std::string& name = itemClass->ObjectName();
  const TClassInfo* cls = PersistentObjectFactory().ClassByName(name);
  // A registered class wins over a generated one. One of the same name that is not an interface
  // class, or cannot be created, is passed over and the search goes on below.
  if (cls && cls->InheritsFrom(TGdfInterfaceStruct::StaticClass()) && cls->CanCreate()) {
    std::unique_ptr<TPersistent> p(cls->CreateInstance(nullptr));
    // The InheritsFrom test above is what makes this downcast valid.
    return std::unique_ptr<TGdfInterfaceStruct>(static_cast<TGdfInterfaceStruct*>(p.release()));
  }
  if (!storage || !storage->AutoInterfaces || !ValidIdentifier(name)) return nullptr;
  // The cache is asked first, so repeated loads in one storage reuse the class generated for a
  // name.
  const TClassInfo* generated = storage->GeneratedClass(name);
  if (!generated) generated = &GenerateInterfaceClass(storage, itemClass);
  if (!generated->InheritsFrom(TGdfInterfaceStruct::StaticClass()) || !generated->CanCreate()) return nullptr;
  std::unique_ptr<TPersistent> p(generated->CreateInstance(nullptr));
  return std::unique_ptr<TGdfInterfaceStruct>(static_cast<TGdfInterfaceStruct*>(p.release()));
}

// ---- TGdfItemClass ----

TGdfItemClass::TGdfItemClass(TGdfPersistentObject* classObject)
    : TGdfSchemaObject(classObject), fieldNames_(CaseInsensitiveTraits(), 101) {}

TGdfItemClass::~TGdfItemClass() {
  // Runs before the members are destroyed, so the handler can still reach the fields and sub-class
  // lists.
  if (OnDestroy) OnDestroy(this);
}

void TGdfItemClass::Loaded() {
  TGdfSchemaObject::Loaded();
  interfaceObject_.reset();
  // Must exist before BuildStructure runs, since that links it to the fields.
  interfaceObject_ = InterfaceClassFor(storage_, this);
  // Only the top of a tree builds; a class below another item class is laid out by the recursion
  // from there.
  if (!dynamic_cast<TGdfItemClass*>(Parent())) {
    BuildStructure(0);
    classAddressIndex_.Clear();
    std::vector<TGdfItemClass*> stack{this};
    while (!stack.empty()) {
      TGdfItemClass* c = stack.back();
      stack.pop_back();
      classAddressIndex_.Add(c->OwnAddress(), c);
      for (TGdfItemClass* s : c->subClasses_) stack.push_back(s);
    }
    // Sorting once at the end makes the order of the walk irrelevant.
    classAddressIndex_.Sort();
  }
}

// Can be run again on a tree already built, so lists and indexes are emptied before they are
// refilled. New fields get their index written to the header here, which fixes their position in
// stored records.
void TGdfItemClass::BuildStructure(int inheritedCount) {
  inheritedCount_ = inheritedCount;
  if (!dynamic_cast<TGdfItemClass*>(Parent())) {
    // A sub-class opened on its own still inherits its template's fields.
    parentClass_ = IsTemplate() ? nullptr : static_cast<TGdfItemClass*>(ClassObject())->parentClass_;
    rootClass_ = this;
    // Made anew so that names from an earlier layout do not linger; the field maximum restarts for
    // the same reason, as it only grows during a build.
    classIndex_ = std::make_unique<THashList>(CaseInsensitiveTraits(), 101);
    maxFieldCount_ = 0;
  }
  subClasses_.clear();
  fieldNames_.Clear();
  referenceFields_.clear();
  std::vector<TGdfField*> work;
  if (parentClass_)
    for (TGdfField* f : parentClass_->fieldsByIndex_) {
      // The parent's field objects themselves are shared, not copied, at the same positions. A
      // FieldIndex therefore means the same field in the parent and in its sub-classes.
      work.push_back(f);
      if (f) fieldNames_.SetData(f->ObjectName(), f);
    }
  TGdfItemClass* tmpl = static_cast<TGdfItemClass*>(ClassObject());
  // Every index up to the last must be held by a field, so a stored index
  // beyond the fields there are is damage, refused before it sizes anything.
  std::size_t fields = work.size();
  for (int i = 0; i < ObjectsCount(); ++i)
    if (dynamic_cast<TGdfField*>(Child(i))) ++fields;
  for (int i = 0; i < ObjectsCount(); ++i) {
    TGdfPersistentObject* child = Child(i);
    if (auto* sub = dynamic_cast<TGdfItemClass*>(child)) {
      // Set before the recursion below, which reads the parent's fields through it.
      sub->parentClass_ = this;
      sub->rootClass_ = RootClass();
      subClasses_.push_back(sub);
    } else if (auto* field = dynamic_cast<TGdfField*>(child)) {
      const int k = field->FieldIndex();
      // A field without an index goes to the end: after three inherited fields the first new one
      // gets index 3.
      if (k < 0) {
        work.push_back(field);
        field->Hdr()->SetFieldIndex(static_cast<std::int32_t>(work.size() - 1));
      } else {
        // With three inherited and two own fields the count is 5, so 4 is the highest index
        // accepted and 5 is refused.
        if (static_cast<std::size_t>(k) >= fields)
          throw EGdfException("Damaged class %s at %s: field %s has FieldIndex %d, the class has %d fields",
                              kCodeOrdinary, ObjectName().c_str(), AddressToText(OwnAddress()).c_str(),
                              field->ObjectName().c_str(), k, static_cast<int>(fields));
        // Children may come in any index order; a slot skipped here stays null until its field
        // arrives.
        if (static_cast<std::size_t>(k) >= work.size()) work.resize(static_cast<std::size_t>(k) + 1, nullptr);
        // Inherited slots count as taken too, so an own field cannot replace a parent's field.
        if (TGdfField* there = work[static_cast<std::size_t>(k)])
          throw EGdfException("Fields: %s and %s have the same FieldIndex: %d", kCodeOrdinary,
                              field->ObjectName().c_str(), there->ObjectName().c_str(), k);
        work[static_cast<std::size_t>(k)] = field;
      }
      field->SetItemClass(tmpl);
      fieldNames_.SetData(field->ObjectName(), field);
    }
  }
  // Catches gaps the range check lets through: over three inherited fields, an own field stored at
  // 4 followed by a new one appended at 5 leaves slot 3 empty.
  for (std::size_t i = 0; i < work.size(); ++i)
    if (!work[i]) throw EGdfException("No Field for FieldIndex: %d", kCodeOrdinary, static_cast<int>(i));
  fieldsByIndex_ = std::move(work);
  thisIDField_ = nullptr;
  // Runs over the full layout, so inherited references and an inherited ThisID are found as well.
  for (TGdfField* f : fieldsByIndex_) {
    if (auto* r = dynamic_cast<TGdfReferenceField*>(f)) referenceFields_.push_back(r);
    if (auto* id = dynamic_cast<TGdfObjectIDField*>(f); id && text::AsciiSameText(f->ObjectName(), "ThisID"))
      thisIDField_ = id;
  }
  // Only now is this class's layout complete, and each sub-class starts by copying it.
  for (TGdfItemClass* sub : subClasses_) sub->BuildStructure(FieldCount());
  TGdfItemClass* root = RootClass();
  if (root->classIndex_) root->classIndex_->SetData(ObjectName(), this);
  // Each class of the tree reports to the root: a root with 3 fields and sub-classes with 4 and 5
  // ends at 5.
  root->maxFieldCount_ = std::max(root->maxFieldCount_, FieldCount());
  try {
    LinkInterface();
  } catch (const std::exception&) {
    // A failed link does not stop the build; the class just ends up without an interface object.
    // The generated class registered here is the one GenerateInterfaceClass then finds as the base
    // for sub-classes.
    if (interfaceObject_) {
      auto generator = std::make_unique<TNewClassGenerator>(interfaceObject_->ClassType(), ObjectName());
      if (storage_ && !storage_->GeneratedClass(ObjectName())) storage_->RegisterGeneratedClass(std::move(generator));
    }
    interfaceObject_.reset();
  }
}

// Matches published properties to fields by name. Properties whose type is not a registered field
// class are ignored.
void TGdfItemClass::LinkInterface() {
  if (!interfaceObject_) return;
  std::string firstFailed;
  for (const TPropInfo* prop : interfaceObject_->ClassType().AllProps()) {
    if (prop->Kind != TTypeKind::tkClass || !prop->ClassType() || !prop->SetObject) continue;
    const std::string& typeName = prop->ClassType()->Name();
    if (!PersistentObjectFactory().IsRegisteredDescendant(typeName, TGdfField::StaticClass())) continue;
    TGdfField* field = FieldByName(prop->Name);
    // The type name must be the same apart from case; a descendant is not enough. A
    // TGdfDateTimeField does not fit a property of type TGdfFloatField.
    if (field && text::AsciiSameText(field->Header()->ObjectClassName(), typeName)) {
      prop->SetObject(interfaceObject_.get(), field);
    } else {
      // The loop goes on after a mismatch, so no property keeps a pointer from an earlier link;
      // the exception then names the first one that failed.
      prop->SetObject(interfaceObject_.get(), nullptr);
      if (firstFailed.empty()) firstFailed = prop->Name;
    }
  }
  if (!firstFailed.empty()) throw EGdfException("Can not link Property: " + firstFailed, kCodeOrdinary);
  interfaceObject_->LinkItemClass(this);
}

// The provider reaches the sub-classes too, because a table's records may be of any of them.
// Shared inherited fields are simply set again to the same provider.
void TGdfItemClass::BindProvider(TGdfItemProvider* provider) {
  provider_ = provider;
  for (TGdfField* f : fieldsByIndex_) f->BindProvider(provider);
  for (TGdfItemClass* s : subClasses_) s->BindProvider(provider);
  if (interfaceObject_) interfaceObject_->BindProvider(provider);
}

TGdfField* TGdfItemClass::FieldByName(std::string_view name) const {
  // BuildStructure alone fills this map, and only with fields, inherited ones included.
  return static_cast<TGdfField*>(fieldNames_.GetData(name));
}

void TGdfItemClass::LoadFieldValues() {
  for (TGdfField* f : fieldsByIndex_) {
    if (!f) continue;
    const std::uint8_t* p;
    int n;
    // An empty stored value is loaded as null, just like a missing one.
    if (f->FieldData(p, n) && n > 0)
      f->LoadValue(p, n);
    else
      f->LoadValue(nullptr, 0);
    f->SetModified(false);
  }
}

// Compares class objects rather than pointers, so separately opened instances of one class match.
// A class counts as inheriting from itself; nullptr gives false.
bool TGdfItemClass::InheritsFrom(TGdfItemClass* other) {
  if (!other) return false;
  TGdfPersistentObject* target = other->ClassObject();
  for (TGdfItemClass* c = this; c; c = c->parentClass_)
    if (c->ClassObject() == target) return true;
  return false;
}

void TGdfItemClass::Defined() {
  if (Parent() == Storage()) {
    BuildStructure(0);
  } else if (auto* pc = dynamic_cast<TGdfItemClass*>(Parent())) {
    TGdfItemClass* root = pc;
    while (auto* up = dynamic_cast<TGdfItemClass*>(root->Parent())) root = up;
    // The whole tree is laid out again from the top, since the name index and the field maximum
    // live in the root.
    root->BuildStructure(0);
  }
}

TGdfItemClass* TGdfItemClass::ClassByName(std::string_view name) {
  TGdfItemClass* root = RootClass();
  if (!root->classIndex_) return nullptr;
  auto* c = static_cast<TGdfItemClass*>(root->classIndex_->GetData(name));
  // The index covers the whole tree, so a sibling or parent class is found but then turned down.
  return c && c->InheritsFrom(this) ? c : nullptr;
}

TGdfItemClass* TGdfItemClass::ClassByAddress(const GdfItemAddress& address) {
  auto* c = static_cast<TGdfItemClass*>(RootClass()->classAddressIndex_.Find(address));
  return c && c->InheritsFrom(this) ? c : nullptr;
}

int TGdfItemClass::ClassCount() const { return RootClass()->classAddressIndex_.Count(); }

// Counts through the whole tree of the root, not just the classes below this one; i runs from 0 to
// ClassCount() - 1.
TGdfItemClass* TGdfItemClass::ClassByIndex(int i) const {
  return static_cast<TGdfItemClass*>(RootClass()->classAddressIndex_[i].Object);
}

// ---- class information ----

using component::ClassBuilder;

// The function-local static is built on first use and asks for its base first, so bases are ready
// whatever the order of initialization.
#define TV_PLAIN_CLASS_INFO(Name, Base)                                                         \
  const TClassInfo& Name::StaticClass() {                                                       \
    static const TClassInfo info = ClassBuilder<Name>(#Name, &Base::StaticClass()).Build();     \
    return info;                                                                                \
  }
TV_PLAIN_CLASS_INFO(TGdfField, TGdfSchemaObject)
TV_PLAIN_CLASS_INFO(TGdfBooleanField, TGdfField)
TV_PLAIN_CLASS_INFO(TGdfIntegerField, TGdfField)
TV_PLAIN_CLASS_INFO(TGdfFloatField, TGdfField)
TV_PLAIN_CLASS_INFO(TGdfDateTimeField, TGdfFloatField)
TV_PLAIN_CLASS_INFO(TGdfCharField, TGdfField)
TV_PLAIN_CLASS_INFO(TGdfByteArrayField, TGdfField)
TV_PLAIN_CLASS_INFO(TGdfObjectIDField, TGdfByteArrayField)
TV_PLAIN_CLASS_INFO(TGdfReferenceField, TGdfField)
TV_PLAIN_CLASS_INFO(TGdfShortReferenceField, TGdfReferenceField)
TV_PLAIN_CLASS_INFO(TGdfBlobField, TGdfObjectIDField)
TV_PLAIN_CLASS_INFO(TGdfItemClass, TGdfSchemaObject)
TV_PLAIN_CLASS_INFO(TGdfIndexObject, TGdfItemClass)
#undef TV_PLAIN_CLASS_INFO

const TClassInfo& TGdfInterfaceStruct::StaticClass() {
  // Creatable because InterfaceClassFor refuses classes that cannot be instantiated.
  static const TClassInfo info =
      ClassBuilder<TGdfInterfaceStruct>("TGdfInterfaceStruct", &TIUnknownWrapper::StaticClass()).Creatable().Build();
  return info;
}
const TClassInfo& TGdfInterfaceObject::StaticClass() {
  // The property name and field type given here are what LinkInterface looks for in the item
  // class.
  static const TClassInfo info =
      ClassBuilder<TGdfInterfaceObject>("TGdfInterfaceObject", &TGdfInterfaceStruct::StaticClass())
          .Creatable()
          .Object<TGdfObjectIDField>("ThisID", &TGdfInterfaceObject::ThisID, &TGdfInterfaceObject::ThisID)
          .Build();
  return info;
}
const TClassInfo& TBlobClassNode::StaticClass() {
  static const TClassInfo info =
      ClassBuilder<TBlobClassNode>("TBlobClassNode", &TGdfInterfaceStruct::StaticClass())
          .Creatable()
          .Object<TGdfObjectIDField>("BlobID", &TBlobClassNode::BlobID, &TBlobClassNode::BlobID)
          .Object<TGdfIntegerField>("Position", &TBlobClassNode::Position, &TBlobClassNode::Position)
          .Object<TGdfByteArrayField>("Data", &TBlobClassNode::Data, &TBlobClassNode::Data)
          .Build();
  return info;
}
const TClassInfo& TBlobClass::StaticClass() {
  // Adds only BlobSize; the other three properties are published by the base class.
  static const TClassInfo info = ClassBuilder<TBlobClass>("TBlobClass", &TBlobClassNode::StaticClass())
                                     .Creatable()
                                     .Object<TGdfIntegerField>("BlobSize", &TBlobClass::BlobSize, &TBlobClass::BlobSize)
                                     .Build();
  return info;
}
