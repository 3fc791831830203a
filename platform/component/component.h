#pragma once
// The component model: TPersistent (assignable, streamable) and TComponent
// (owner and owned components, names, notifications, loading state).
//
// Ownership: a component created with an owner belongs to it; the owner frees
// its components when it is freed. A component without owner belongs to its
// creator (hold it in a std::unique_ptr or component::Owned). Freeing a
// component (delete, Free) removes it from its owner first and notifies every
// component that holds a reference to it (Notification with opRemove), so
// references are cleared before the memory goes.
//
// An owner passes Notification on to the components it owns that listen:
// those whose class (one declared with TV_CLASS) overrides Notification,
// unless the class says with TV_NOTIFIED_BY_LINKS that it reacts only to
// components it is linked with, and those that own listeners. When a
// component leaves its owner, the components below that owner that are
// linked with it (FreeNotification) hear of it as well, listening or not.
// A class without TV_CLASS of its own that overrides Notification hears
// only what its links tell; use FreeNotification for every reference it
// holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/component/class_info.h"
#include "platform/component/link_list.h"
#include "platform/exception.h"

class TFiler;
class TReader;
class TWriter;
class TComponent;

TELVANTO_EXCEPTION(EComponentError, Exception);

// A small set of enumeration values (bit n = value n), the model of the
// platform's "set of" types.
template <class E>
class TEnumSet {
public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }
  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr TEnumSet& Include(E v) { bits_ |= Bit(v); return *this; }
  constexpr TEnumSet& Exclude(E v) { bits_ &= ~Bit(v); return *this; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint64_t Bits() const { return bits_; }
  static constexpr TEnumSet FromBits(std::uint64_t b) { TEnumSet s; s.bits_ = b; return s; }
  constexpr TEnumSet operator+(TEnumSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TEnumSet operator-(TEnumSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TEnumSet operator*(TEnumSet o) const { return FromBits(bits_ & o.bits_); }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
  static constexpr std::uint64_t Bit(E v) { return std::uint64_t{1} << static_cast<unsigned>(v); }
  std::uint64_t bits_ = 0;
};

class TPersistent : public TObject {
  TV_CLASS(TPersistent)
public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  // Copies source's values into this object; classes that cannot raise
  // EConvertError ("TX kann nicht zu TY zugewiesen werden").
  virtual void Assign(const TPersistent* source);
  // Name path for messages ("Form1.Label1.Font").
  virtual std::string GetNamePath() const;
  // Defined (non-published) properties: call filer.DefineProperty/DefineBinaryProperty.
  virtual void DefineProperties(TFiler& filer);
  virtual TPersistent* GetOwner() const { return nullptr; }

protected:
  virtual void AssignTo(TPersistent* dest) const;
};

enum class TComponentStateFlag {
  csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor,
  csUpdating, csFixups, csFreeNotification, csInline, csDesignInstance
};
using TComponentState = TEnumSet<TComponentStateFlag>;
using enum TComponentStateFlag;

enum class TOperation { opInsert, opRemove };
using enum TOperation;

using TGetChildProc = std::function<void(TComponent* child)>;

class TComponent : public TPersistent {
  TV_CLASS(TComponent)
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  // Frees the component: csDestroying first, then (while the object is still
  // whole) the notifications, the owned components and the removal from the
  // owner, then the memory. Prefer it (or component::Owned) to plain delete.
  void Free();

  const std::string& Name() const { return name_; }
  // Raises EComponentError when the name is not an identifier or the owner
  // already has a component of that name (compared without regard to case).
  void SetName(const std::string& name);
  std::int64_t Tag() const { return tag_; }
  void SetTag(std::int64_t tag) { tag_ = tag; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size() - holes_); }
  TComponent* Components(int index) const;
  const std::vector<TComponent*>& ComponentList() const {
    CompactComponents();
    return components_;
  }
  int ComponentIndex() const;
  void SetComponentIndex(int index);
  // Moves a component into this owner (removing it from its old owner).
  void InsertComponent(TComponent* component);
  // Moves components to newOwner, in their order, without the removal and
  // insertion notifications of single moves: for a group whose members keep
  // every link among each other (a form read into its root control and
  // handed to the root's owner). One whose name newOwner already uses
  // loses its name. Nothing moves when newOwner refuses one.
  static void MoveComponentsQuietly(const std::vector<TComponent*>& components, TComponent* newOwner);
  void RemoveComponent(TComponent* component);
  // Frees the owned components, the last first.
  void DestroyComponents();
  TComponent* FindComponent(std::string_view name) const;  // case-insensitive

  TComponentState ComponentState() const { return state_; }
  bool IsLoading() const { return state_.Contains(csLoading); }
  bool IsDesigning() const { return state_.Contains(csDesigning); }
  bool IsDestroying() const { return state_.Contains(csDestroying); }
  // Sets csDesigning on this component and the ones it owns.
  void SetDesigning(bool value, bool setChildren = true);
  // Marks the component as destroying (and its owned components).
  void Destroying();

  // Asks to be told (Notification opRemove) when component is freed; the link is mutual.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Streaming hooks.
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
  virtual TComponent* GetChildOwner();
  virtual TComponent* GetChildParent();
  virtual void SetChildOrder(TComponent* child, int order);
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* parent);
  virtual void ReadState(TReader& reader);
  virtual void WriteState(TWriter& writer);
  // Called once after the component and everything read with it is complete.
  virtual void Loaded();

  std::string GetNamePath() const override;
  TPersistent* GetOwner() const override { return owner_; }

  // Reader access to the state flags.
  void SetStateFlag(TComponentStateFlag flag, bool on);
  // Sets the name without the owner's uniqueness check (the reader's
  // renaming of roots); still validated as an identifier.
  void SetNameUnchecked(const std::string& name);

protected:
  // Called by Free before the destructors run; overrides call the base last.
  virtual void BeforeDestruction();
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void ValidateRename(TComponent* component, const std::string& curName, const std::string& newName);
  virtual void ValidateInsert(TComponent* component);
  virtual void ChangeName(const std::string& newName);
  virtual void ValidateContainer(TComponent* container);

private:
  friend void component::HearNotifications(TComponent* component);
  void ReleaseLinks();
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  // Closes the slots that removed components left in components_.
  void CompactComponents() const;
  // Tells the components below this one that are linked with component and
  // were not reached by passing the notification on.
  void NotifyLinkedBelow(TComponent* component);
  // Whether notifications from the owner can matter: the class listens, or
  // components it owns do.
  bool Hears() const { return hearsClass_ || liveListeners_ > 0; }
  // Joins or leaves the owner's listeners when Hears() changed.
  void UpdateListening();
  void AddListener(TComponent* component);
  void AddListenerEntry(TComponent* component);
  void RemoveListener(TComponent* component);
  // Back to the components' order, without the entries of leavers.
  void TidyListeners();

  TComponent* owner_ = nullptr;
  std::string name_;
  std::int64_t tag_ = 0;
  // The owned components in their order; a removed one leaves an empty
  // slot (so that removal takes constant time) until the next access by
  // index or a compaction when the empty slots are half the list. The last
  // slot is never empty.
  mutable std::vector<TComponent*> components_;
  mutable std::size_t holes_ = 0;
  mutable std::size_t ownerIndex_ = 0;  // the slot in owner_->components_
  // Lower-case name -> owned component. While the owner is being destroyed
  // a leaver's entry is only emptied (null), so that tearing down a big
  // owner costs no lookups; the index goes with the owner.
  std::unordered_map<std::string, TComponent*> nameIndex_;
  // The value of this component's entry in owner_->nameIndex_, or null when
  // the entry is another's (two may share a name) or there is none.
  TComponent** nameEntry_ = nullptr;
  TLinkList freeNotifies_;
  // The owned components that hear notifications, in their order. While a
  // notification runs through them the list only grows at its end and a
  // leaver's entry turns null; it is tidied afterwards.
  std::vector<TComponent*> listeners_;
  std::size_t liveListeners_ = 0;  // the entries of listeners_ that are not null
  int notifying_ = 0;
  bool listenersUntidy_ = false;
  bool hearsClass_ = false;
  bool listening_ = false;  // in owner_'s listeners_
  TComponentState state_;
};

namespace component {

// Frees a component the platform way (csDestroying first).
struct ComponentDeleter {
  void operator()(TComponent* c) const { c->Free(); }
};
template <class T>
using Owned = std::unique_ptr<T, ComponentDeleter>;

// Creates a component: with an owner the owner frees it and the result is a
// plain pointer; use MakeOwned for a component without owner.
template <class T, class... A>
T* Create(TComponent* owner, A&&... args) {
  return new T(owner, std::forward<A>(args)...);  // owner (or the caller for nullptr) frees it
}
template <class T, class... A>
Owned<T> MakeOwned(A&&... args) {
  return Owned<T>(new T(nullptr, std::forward<A>(args)...));
}

bool IsValidIdent(std::string_view name);
bool SameText(std::string_view a, std::string_view b);

// Finds "A.B.C" below root: each part a component owned by the previous one.
TComponent* FindNestedComponent(TComponent* root, std::string_view path);

// The object as a T when its class is T or derives from it, else null.
template <class T>
T* DynamicCast(TObject* o) {
  return (o && o->InheritsFrom(T::StaticClass())) ? static_cast<T*>(o) : nullptr;
}
template <class T>
const T* DynamicCast(const TObject* o) {
  return (o && o->InheritsFrom(T::StaticClass())) ? static_cast<const T*>(o) : nullptr;
}

}  // namespace component

template <class T>
std::unique_ptr<T> TClassInfo::CreateUnowned() const {
  std::unique_ptr<TPersistent> p(CreateInstance(nullptr));
  if (p && p->InheritsFrom(T::StaticClass())) return std::unique_ptr<T>(static_cast<T*>(p.release()));
  return nullptr;
}
