/*
 * Builds, names, loads, stores and drops the tree of schema objects, and delivers record events to
 * their subscribers. A template creates and owns a header; InstantiateInto copies a template's
 * subtree into opened objects that point at the same headers, so a header change made through one
 * copy shows in the template and the other copies. Children are owned by children_, while names_
 * only points at them, so code that moves, renames or frees a child has to keep both in step.
 * Descendants may be unread until Ready calls Resolve, which leaves the reading to the storage.
 * Changes collect under the header's Dirty flag until StoreChanges writes them.
 */
#include "database/schema/persistent_object.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "database/schema/persistent_factory.h"
#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "database/store/page_reader.h"
#include "lists/text_utils.h"
#include "platform/component/class_builder.h"
#include "platform/component/typinfo.h"

namespace {
// Orders by page, then by slot within a page: page 2 slot 9 comes before page 3 slot 1. Sort and
// Find must use this same order, or the binary search misses entries.
bool AddressLess(const GdfItemAddress& a, const GdfItemAddress& b) {
  return a.Page != b.Page ? a.Page < b.Page : a.Slot < b.Slot;
}
std::string Trim(std::string_view s) {
  // The cast to unsigned char keeps bytes from 0x80 up, such as those of umlauts, from comparing
  // as negative and being cut off as blanks. Control characters are trimmed along with spaces.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}
}  // namespace

void TGdfHeaderToObjectArray::Sort() {
  // Stable, so entries with equal addresses stay in the order they were added and Find returns the
  // first of them.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TEntry& a, const TEntry& b) { return AddressLess(a.Address, b.Address); });
}

TGdfPersistentObject* TGdfHeaderToObjectArray::Find(const GdfItemAddress& address) const {
  // Valid only after Sort; entries added since then may be missed. lower_bound gives the first
  // entry not below the address, which may be a greater one, hence the comparison that follows.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), address,
                             [](const TEntry& e, const GdfItemAddress& a) { return AddressLess(e.Address, a); });
  return it != entries_.end() && it->Address == address ? it->Object : nullptr;
}

void TGdfHeaderToObjectArray::Remove(TGdfPersistentObject* object) {
  // Erasing keeps the remaining order, so no new Sort is needed afterwards.
  std::erase_if(entries_, [&](const TEntry& e) { return e.Object == object; });
}

TGdfEventListner* TGdfEvents::ListenerFor(const void* subscriber) {
  if (TGdfEventListner* l = FindListener(subscriber)) return l;
  listeners_.push_back(std::make_unique<TGdfEventListner>(subscriber));
  return listeners_.back().get();
}

TGdfEventListner* TGdfEvents::FindListener(const void* subscriber) const {
  for (const auto& l : listeners_)
    if (l->Subscriber == subscriber) return l.get();
  return nullptr;
}

// Removes the first listener of the subscriber. AddListener does not look for duplicates, so a
// second one with the same subscriber would stay. The result is null both when nothing was found
// and when the listener was freed.
std::unique_ptr<TGdfEventListner> TGdfEvents::RemoveListener(const void* subscriber, bool freeIt) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if ((*it)->Subscriber == subscriber) {
      std::unique_ptr<TGdfEventListner> out = std::move(*it);
      listeners_.erase(it);
      // Nested Fires each have their own snapshot, so the listener is struck out of the whole
      // chain, not just the innermost one.
      for (TFiring* f = firing_; f; f = f->Outer) std::ranges::replace(f->Now, out.get(), nullptr);
      if (!freeIt) return out;
      // The callback now running may belong to this very listener; destroying its std::function in
      // the middle of the call would pull the captured state from under it. left_ keeps it alive
      // until the outermost Fire ends.
      if (firing_) left_.push_back(std::move(out));
      return nullptr;
    }
  }
  return nullptr;
}

// Appends at the end of the firing order. A Fire already under way does not call the new listener,
// since its snapshot was taken before.
void TGdfEvents::AddListener(std::unique_ptr<TGdfEventListner> listener) { listeners_.push_back(std::move(listener)); }

void TGdfEvents::Fire(TGdfEventCallback TGdfEventListner::*which, TGdfPersistentObject* table, TGdfItemClass* cls) {
  // A callback may subscribe or leave: walk a snapshot of the list (on the
  // stack for the few listeners a table has, since every post fires), out
  // of which RemoveListener strikes a listener that leaves.
  const auto fire = [&](std::span<TGdfEventListner*> now) {
    // Lives on the stack and links to the Fire it is nested in, so RemoveListener can reach the
    // snapshots from firing_ outwards.
    TFiring firing{now, firing_};
    firing_ = &firing;
    // A destructor does the unlinking so that it also happens when a callback throws; otherwise
    // firing_ would point into a dead stack frame. An inner Fire only restores the outer one;
    // left_ is emptied when none remains.
    struct TDone {
      TGdfEvents& events;
      ~TDone() {
        events.firing_ = events.firing_->Outer;
        if (!events.firing_) events.left_.clear();
      }
    } done{*this};
    // Each slot is read only when its turn comes, so a listener struck out by an earlier callback
    // is seen as null and skipped.
    for (const TGdfEventListner* l : now)
      if (l)
        if (const TGdfEventCallback& cb = l->*which) cb(table, cls);
  };
  constexpr std::size_t kFew = 8;
  // Up to 8 listeners need no heap allocation; a ninth switches to the vector below. The span
  // covers only the slots filled.
  if (listeners_.size() <= kFew) {
    std::array<TGdfEventListner*, kFew> now{};
    for (std::size_t i = 0; i < listeners_.size(); ++i) now[i] = listeners_[i].get();
    fire(std::span<TGdfEventListner*>(now.data(), listeners_.size()));
    return;
  }
  std::vector<TGdfEventListner*> now;
  now.reserve(listeners_.size());
  for (const auto& l : listeners_) now.push_back(l.get());
  fire(now);
}

TGdfPersistentObject::TGdfPersistentObject(TGdfPersistentObject* classObject)
    : TIUnknownWrapper(false), classObject_(classObject), names_(CaseInsensitiveTraits(), 101) {}

TGdfPersistentObject::~TGdfPersistentObject() {
  destroying_ = true;
  // Children first (last to first), then the storage forgets us.
  while (!children_.empty()) children_.pop_back();
  // The index still holds bare pointers to the children just freed.
  names_.Clear();
  // Templates are not on the storage's list of opened objects. The storage is itself a persistent
  // object, and when this destructor runs for it its TGdfStorage part is already gone, so it must
  // not be called.
  if (storage_ && !IsTemplate() && static_cast<TGdfPersistentObject*>(storage_) != this) storage_->CloseObject(this);
}

std::unique_ptr<TGdfPersistentObject> TGdfPersistentObject::Create(TGdfPersistentObject* classObject) const {
  return std::make_unique<TGdfPersistentObject>(classObject);
}

std::unique_ptr<TGHPersistentObject> TGdfPersistentObject::NewHeader() {
  return std::make_unique<TGHPersistentObject>(this);
}

// The header is made on first request and not in the constructor, where the virtual NewHeader
// would not yet reach the derived class. An opened object caches a bare pointer to its template's
// header, so the template must outlive it.
TGHPersistentObject* TGdfPersistentObject::Header() {
  if (!header_) {
    if (classObject_) {
      header_ = classObject_->Header();
    } else {
      ownedHeader_ = NewHeader();
      header_ = ownedHeader_.get();
    }
  }
  return header_;
}

// An object without a page reader counts as read-only, which makes DropObject and StoreChanges
// return without doing anything.
bool TGdfPersistentObject::ReadOnly() const { return !reader_ || reader_->ReadOnly(); }

void TGdfPersistentObject::LoadHeader() {
  TGHPersistentObject* h = Header();
  // An object never stored has no item to fetch. ReadFrom is then called with null and size 0, the
  // same call an empty item leads to below.
  if (!storage_ || h->OwnAddress.IsNil()) {
    h->ReadFrom(nullptr, 0);
    return;
  }
  std::string bytes;
  storage_->FetchHeaderItem(h->OwnAddress, bytes);
  h->ReadFrom(bytes.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void TGdfPersistentObject::StoreHeader() {
  Assert(storage_ != nullptr, "object without storage");
  TGHPersistentObject* h = Header();
  const std::string item = h->WriteTo();
  // The storage decides where the item lies, so the address it returns replaces the old one. An
  // address index built before may no longer match.
  h->OwnAddress = storage_->StoreHeaderItem(h->OwnAddress, item);
}

void TGdfPersistentObject::Loaded() {}
void TGdfPersistentObject::Unload() {}

TGdfPersistentObject* TGdfPersistentObject::Instantiate(TGdfPersistentObject* parent, TGdfStorage* storage,
                                                        TGdfPageReader* reader) {
  std::unique_ptr<TGdfPersistentObject> unowned;
  return InstantiateInto(parent, storage, reader, unowned);
}

std::unique_ptr<TGdfPersistentObject> TGdfPersistentObject::InstantiateUnowned(TGdfStorage* storage,
                                                                               TGdfPageReader* reader) {
  // With a null parent InstantiateInto puts the root object here; the children always get a parent
  // and never touch it.
  std::unique_ptr<TGdfPersistentObject> unowned;
  InstantiateInto(nullptr, storage, reader, unowned);
  return unowned;
}

TGdfPersistentObject* TGdfPersistentObject::InstantiateInto(TGdfPersistentObject* parent, TGdfStorage* storage,
                                                            TGdfPageReader* reader,
                                                            std::unique_ptr<TGdfPersistentObject>& unowned) {
  // Starts from the template even when called on an opened object, and has its descendants read
  // first, since the loop below copies only the children already present.
  TGdfPersistentObject* tmpl = Ready(ClassObject());
  std::unique_ptr<TGdfPersistentObject> obj = tmpl->Create(tmpl);
  if (!obj)
    throw EGdfException("Class: " + tmpl->Header()->ObjectClassName() + " kann nicht generiert werden",
                        database::kCodeOrdinary);
  obj->Header();  // shares the template's header
  obj->SetStorage(storage);
  obj->SetPageReader(reader);
  // The parent comes first, so that Loaded sees where the object sits.
  TGdfPersistentObject* raw = obj.get();
  if (parent)
    Adopt(std::move(obj), parent);
  else
    unowned = std::move(obj);
  // Each child template makes its own copy below raw. Loaded therefore runs from the bottom up: an
  // object's children have had theirs before its own is called.
  for (const auto& child : tmpl->children_) child->InstantiateInto(raw, storage, reader, unowned);
  raw->Loaded();
  return raw;
}

TGdfPersistentObject* TGdfPersistentObject::Adopt(std::unique_ptr<TGdfPersistentObject> obj,
                                                  TGdfPersistentObject* parent) {
  if (!obj) return nullptr;
  TGdfPersistentObject* raw = obj.get();
  if (!parent) {
    // Nobody to hand it to: the caller has let go of it, so it is freed.
    return nullptr;
  }
  if (!raw->IsTemplate()) {
    if (auto* storage = dynamic_cast<TGdfStorage*>(parent)) {
      // Opened objects directly below the storage carry no parent; DropObject relies on this to
      // send them to Forget instead of RemoveChild.
      raw->parent_ = nullptr;
      storage->AddOpened(std::move(obj));
      return raw;
    }
  }
  return parent->AddChild(std::move(obj));
}

TGdfPersistentObject* TGdfPersistentObject::AddChild(std::unique_ptr<TGdfPersistentObject> obj) {
  TGdfPersistentObject* raw = obj.get();
  raw->parent_ = this;
  children_.push_back(std::move(obj));
  const std::string& name = raw->ObjectName();
  // Unnamed children are owned and counted but cannot be found by name.
  if (!name.empty()) names_.SetData(name, raw);
  // Only a template records its place, because an opened copy shares the header and would
  // overwrite the template's position with its own. The third child gets index 2.
  if (raw->IsTemplate()) {
    TGHPersistentObject* h = raw->Header();
    h->SetParentIndex(static_cast<std::int32_t>(children_.size() - 1));
    h->SetParentAddress(OwnAddress());
  }
  return raw;
}

void TGdfPersistentObject::SetParent(TGdfPersistentObject* parent) {
  if (parent == parent_) return;
  Assert(parent_ != nullptr, "an object without parent is given away with Adopt");
  std::unique_ptr<TGdfPersistentObject> self = parent_->ExtractChild(this);
  if (parent) Adopt(std::move(self), parent);
  else
    (void)self.release();  // the caller took it over through ExtractChild's contract
}

std::unique_ptr<TGdfPersistentObject> TGdfPersistentObject::ExtractChild(TGdfPersistentObject* obj) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == obj; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<TGdfPersistentObject> out = std::move(*it);
  // Later siblings move down one place here; their stored ParentIndex is brought up to date by
  // StoreChanges.
  children_.erase(it);
  // The entry may belong to a sibling of the same name, so it is removed only when it points at
  // this object.
  if (names_.GetData(obj->ObjectName()) == obj) names_.Remove(obj->ObjectName());
  out->parent_ = nullptr;
  return out;
}

void TGdfPersistentObject::RemoveChild(TGdfPersistentObject* obj, bool freeIt) {
  std::unique_ptr<TGdfPersistentObject> out = ExtractChild(obj);
  // With freeIt false the object survives without an owner, and the caller must free it through
  // the pointer it passed in. Otherwise it is destroyed on return.
  if (!freeIt) (void)out.release();
}

TGdfPersistentObject* TGdfPersistentObject::ChildByName(std::string_view name) const {
  return Ready(static_cast<TGdfPersistentObject*>(names_.GetData(name)));
}

void TGdfPersistentObject::Resolve() {
  // The storage reads the descendants and clears the flag. Without a storage there is nothing to
  // read, so the flag is just cleared; the release store pairs with the acquire load in Ready and
  // Resolved.
  if (storage_)
    storage_->ResolveChild(this);
  else
    unresolved_.store(false, std::memory_order_release);
}

int TGdfPersistentObject::IndexOfChild(const TGdfPersistentObject* obj) const {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == obj) return static_cast<int>(i);
  return -1;
}

void TGdfPersistentObject::NameChanged(const std::string& oldName) {
  // Every object sharing this header may sit in a name index: the template
  // and its opened copies re-key in their own parents.
  if (parent_) {
    // The header already has the new name, so the old key must be passed in. Removing comes before
    // adding: the index ignores case, and after a change from "Kunde" to "KUNDE" the reverse order
    // would delete the new entry.
    if (parent_->names_.GetData(oldName) == this) parent_->names_.Remove(oldName);
    if (!ObjectName().empty()) parent_->names_.SetData(ObjectName(), this);
  }
}

void TGdfPersistentObject::SetStorage(TGdfStorage* storage) {
  storage_ = storage;
  for (auto& c : children_) c->SetStorage(storage);
}

void TGdfPersistentObject::SetPageReader(TGdfPageReader* reader) {
  reader_ = reader;
  for (auto& c : children_) c->SetPageReader(reader);
}

void TGdfPersistentObject::DropObject() {
  if (ReadOnly()) return;
  // Every stored descendant goes too: they must be known first.
  if (unresolved_) Resolve();
  if (storage_) storage_->TouchSchema();
  Unload();
  // A child normally removes itself from children_ in its own DropObject. One that returns early,
  // being read-only, is removed here instead. The count taken at the start bounds the loop, and
  // first is afterwards only compared, never followed, unless it is still in the list.
  for (std::size_t n = children_.size(); n > 0 && !children_.empty(); --n) {
    TGdfPersistentObject* first = children_.front().get();
    first->DropObject();
    if (!children_.empty() && children_.front().get() == first) RemoveChild(first, true);
  }
  if (IsTemplate() && storage_) storage_->ForgetTemplate(this);
  if (storage_ && !OwnAddress().IsNil() && static_cast<TGdfPersistentObject*>(storage_) != this)
    storage_->DeleteHeaderItem(OwnAddress());
  // The header may be shared, so a nil address also tells the template or another opened copy that
  // the item is gone and must not be deleted again.
  Header()->OwnAddress = NilItemAddress;
  if (parent_) {
    // Nothing may use a member after this call, and an override that calls this method must not do
    // so either.
    parent_->RemoveChild(this, true);  // frees this
    return;
  }
  if (!IsTemplate() && storage_ && storage_->Forget(this)) return;
}

void TGdfPersistentObject::SetProperties(const std::string& text) {
  std::size_t pos = 0;
  // The continue statements skip the end check at the bottom; they end the loop through pos, which
  // is then one past the size. Empty text and a trailing semicolon each yield one empty pair,
  // which is ignored.
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = Trim(std::string_view(pair).substr(0, eq));
    // Split at the first equals sign, so a value may contain further ones but no semicolon.
    const std::string value = pair.substr(eq + 1);
    try {
      const std::size_t dot = name.find('.');
      if (dot != std::string::npos) {
        // Peels off one level per call: "Feld.Sub.Length=10" hands "Sub.Length=10" to the child
        // Feld, which hands "Length=10" to Sub. An unknown child is skipped.
        if (TGdfPersistentObject* child = ChildByName(name.substr(0, dot)))
          child->SetProperties(name.substr(dot + 1) + "=" + value);
        continue;
      }
      // The properties are those of the header, so setting them on an opened object changes its
      // template as well.
      TGHPersistentObject* h = Header();
      const TPropInfo* prop = GetPropInfo(h, name);
      if (!prop || !prop->Writable()) continue;
      const std::string v = Trim(value);
      switch (prop->Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64: {
          char* endp = nullptr;
          // strtoll sets errno on overflow but never clears it, so an old error would reject a
          // good number. "12x" fails because endp stops at the x; empty text needs its own test,
          // since endp then also points at the terminating zero.
          errno = 0;
          const long long n = std::strtoll(v.c_str(), &endp, 10);
          if (v.empty() || *endp != 0 || errno != 0) break;
          SetOrdProp(h, name, n);
          break;
        }
        case TTypeKind::tkEnumeration:
          SetEnumProp(h, name, v);
          break;
        case TTypeKind::tkFloat: {
          char* endp = nullptr;
          const double d = std::strtod(v.c_str(), &endp);
          if (v.empty() || *endp != 0) break;
          SetFloatProp(h, name, d);
          break;
        }
        case TTypeKind::tkString:
          SetStrProp(h, name, v);
          break;
        default:
          break;
      }
    } catch (const std::exception&) {
      // A bad pair changes nothing; the others still apply.
    }
    if (end == text.size()) break;
  }
}

void TGdfPersistentObject::RenameChild(const std::string& oldName, const std::string& newName) {
  try {
    if (TGdfPersistentObject* c = ChildByName(oldName)) c->Header()->SetObjectName(newName);
  } catch (const std::exception&) {
    // Best effort by contract: a child that cannot be renamed keeps its old
    // name, which is what the caller finds when it looks it up.
  }
}

void TGdfPersistentObject::StoreChanges(bool dataOnly) {
  if (ReadOnly()) return;
  // Descendants not read yet cannot have changed; a changed header of the
  // object itself is stored by a completely loaded object.
  if (unresolved_ && Header()->Dirty) Resolve();
  for (std::size_t i = 0; i < children_.size(); ++i) {
    TGdfPersistentObject* c = children_[i].get();
    // With dataOnly a schema child with a clean header is passed over together with its whole
    // subtree; one with a dirty header is still stored.
    if (dataOnly && c->IsSchemaObject() && !c->Header()->Dirty) continue;
    // Positions shift when a sibling is removed: of three children, the last two go from 1 and 2
    // to 0 and 1. The index is set before the child's own StoreChanges, so the same pass can write
    // it.
    if (c->Header()->ParentIndex() != static_cast<std::int32_t>(i)) c->Header()->SetParentIndex(static_cast<std::int32_t>(i));
    c->StoreChanges(dataOnly);
  }
  if (Header()->Dirty) {
    StoreHeader();
    // Cleared only after StoreHeader has returned; if it throws, the header stays dirty and the
    // next call tries again.
    Header()->Dirty = false;
  }
}

void TGdfPersistentObject::Reload(bool dataOnly) {
  // Discards unsaved header changes, for the template and its opened copies alike, since they
  // share the header.
  LoadHeader();
  Header()->Dirty = false;
  if (unresolved_ && storage_) storage_->ReloadUnresolved(this, dataOnly);
  for (auto& c : children_)
    if (!dataOnly || !c->IsSchemaObject()) c->Reload(dataOnly);
}

TGdfPersistentObject* TGdfPersistentObject::FindByPath(std::string_view dottedName) {
  TGdfPersistentObject* at = this;
  std::size_t pos = 0;
  while (at) {
    const std::size_t dot = dottedName.find('.', pos);
    const std::string_view step =
        dottedName.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    // ChildByName has each object on the path read as it is reached. A name not found ends the
    // walk with null. For "A.B" the first round looks up A here and the second looks up B in A.
    at = at->ChildByName(step);
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return at;
}

std::string TGdfPersistentObject::FullName() const {
  std::string name = ObjectName();
  // Stops below the storage, whose name is not part of the path: a field F in a table T gives
  // "T.F".
  for (const TGdfPersistentObject* p = parent_; p && !dynamic_cast<const TGdfStorage*>(p); p = p->parent_)
    name = p->ObjectName() + "." + name;
  return name;
}

TGdfEvents* TGdfPersistentObject::GetEvents() {
  // Listeners belong to this object and not to the shared header, so a template and its opened
  // copies each have their own.
  if (!events_) events_ = std::make_unique<TGdfEvents>(this);
  return events_.get();
}

void TGdfPersistentObject::BuildAddressIndex(TGdfHeaderToObjectArray& out,
                                             const std::function<bool(TGdfPersistentObject*)>& filter) const {
  out.Clear();
  // Takes the children as they are, without having their descendants read. The index holds bare
  // pointers, so a child that is freed must be taken out with Remove.
  for (const auto& c : children_)
    if (!filter || filter(c.get())) out.Add(c->OwnAddress(), c.get());
  out.Sort();
}

void TGdfPersistentObject::WriteExtra(GdfXmlWriter& writer) {
  writer.WriteStartTag("Objects", {}, children_.empty());
  if (children_.empty()) return;
  // Child resolves each object, so writing the XML reads the whole subtree from the storage.
  for (int i = 0; i < ObjectsCount(); ++i) writer.WriteObject(Child(i));
  writer.WriteEndTag("Objects");
}

const TClassInfo& TGdfPersistentObject::StaticClass() {
  using TSelf = TGdfPersistentObject;
  // Built once, on the first call. The casts choose the const overloads of Header and ClassObject,
  // whose names alone would be ambiguous.
  static const TClassInfo info =
      component::ClassBuilder<TGdfPersistentObject>("TGdfPersistentObject", &TIUnknownWrapper::StaticClass())
          .Object<TGdfPersistentObject>("Parent", &TSelf::Parent, nullptr)
          .Object<TGHPersistentObject>("Header", static_cast<const TGHPersistentObject* (TSelf::*)() const>(&TSelf::Header), nullptr)
          .Object<TGdfPersistentObject>("ClassObject", static_cast<const TSelf* (TSelf::*)() const>(&TSelf::ClassObject), nullptr)
          .Bool("IsTemplate", &TGdfPersistentObject::IsTemplate, &TGdfPersistentObject::IgnoreBool)
          .Int("ObjectsCount", &TGdfPersistentObject::ObjectsCount, &TGdfPersistentObject::IgnoreInt)
          .Build();
  return info;
}

const TClassInfo& TGdfSchemaObject::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfSchemaObject>("TGdfSchemaObject", &TGdfPersistentObject::StaticClass()).Build();
  return info;
}
