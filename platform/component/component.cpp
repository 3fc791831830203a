/*
 * Runs the tree of named components: ownership, lookup by name, notices of insertion and removal,
 * and teardown. An owner keeps its components in a slot list that may have gaps, a name index with
 * lower-case keys, and a list of those that want notices; Insert and Remove keep the three in
 * step. Removal sends the notices first and unlinks afterwards, while Free marks the subtree,
 * releases links and owned components, and then deletes. A global table behind a mutex follows the
 * name index to find free name numbers. The basic assignment rules of persistent objects are here
 * too.
 */
#include "platform/component/component.h"

#include "platform/component/class_builder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/component/filer.h"
#include "platform/component/name_numbers.h"

namespace component {

void HearNotifications(TComponent* component) {
  if (!component || component->hearsClass_) return;
  component->hearsClass_ = true;
  component->UpdateListening();
}

bool SameText(std::string_view a, std::string_view b) {
  // ASCII folding: names and identifiers are ASCII, and the locale must not matter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Accepts "Edit1" and "_x" but refuses "", "1Edit" and "a.b". As names hold no dots,
// FindNestedComponent can split a path at them.
bool IsValidIdent(std::string_view name) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !alpha(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

TComponent* FindNestedComponent(TComponent* root, std::string_view path) {
  TComponent* current = root;
  // "Panel1.Edit1" looks up Panel1 in root and then Edit1 in Panel1. An unknown part makes current
  // null and ends the walk; an empty path gives root itself.
  while (current && !path.empty()) {
    auto dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    // "Owner" stands for the component reached so far (a root refers to itself so).
    if (!SameText(part, "Owner")) current = current->FindComponent(part);
  }
  return current;
}

}  // namespace component

namespace {
// Folds the same letters as SameText, so names that compare equal there share one index key.
std::string NameKey(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

// A name key that is a stem followed by a number as std::to_string writes
// it (no leading zero, at most nine digits): the stem's length and the number.
bool SplitNumberedName(std::string_view key, std::size_t& stemLength, unsigned& number) {
  // Walks back over the trailing digits: "button12" gives stem length 6 and number 12, while
  // "button07" is refused for its leading zero. Nine digits stay below one billion, which fits a
  // 32-bit unsigned.
  std::size_t i = key.size();
  while (i > 0 && key[i - 1] >= '0' && key[i - 1] <= '9') --i;
  const std::size_t digits = key.size() - i;
  if (digits == 0 || digits > 9 || key[i] == '0') return false;
  number = 0;
  for (std::size_t j = i; j < key.size(); ++j) number = number * 10 + static_cast<unsigned>(key[j] - '0');
  stemLength = i;
  return true;
}

// The numbers in use after one stem, and a number below which all are.
struct TNameNumbers {
  std::unordered_set<unsigned> Used;
  unsigned FirstFree = 1;
};
using TStemNumbers = std::unordered_map<std::string, TNameNumbers>;  // lower-case stem -> numbers

// The owners that were asked for a free number, with the numbers their name
// index holds; kept in step with the index from the first question on.
// Components may live on several threads: one lock, skipped while nobody asked.
std::mutex numbersMutex;
// Keyed by address, so an entry must go when its owner does, or a later component at the same
// address would inherit the numbers.
std::unordered_map<const TComponent*, TStemNumbers> numbersByOwner;
// Mirrors the size of numbersByOwner, so that the functions below can return without the lock
// while it is zero.
std::atomic<std::size_t> numberedOwners{0};

void NameIndexed(const TComponent* owner, const std::string& key) {
  if (numberedOwners.load(std::memory_order_acquire) == 0) return;
  std::size_t stemLength = 0;
  unsigned number = 0;
  if (!SplitNumberedName(key, stemLength, number)) return;
  std::lock_guard lock(numbersMutex);
  const auto it = numbersByOwner.find(owner);
  if (it != numbersByOwner.end()) it->second[key.substr(0, stemLength)].Used.insert(number);
}

void NameUnindexed(const TComponent* owner, const std::string& key) {
  if (numberedOwners.load(std::memory_order_acquire) == 0) return;
  std::size_t stemLength = 0;
  unsigned number = 0;
  if (!SplitNumberedName(key, stemLength, number)) return;
  std::lock_guard lock(numbersMutex);
  const auto it = numbersByOwner.find(owner);
  if (it == numbersByOwner.end()) return;
  const auto numbers = it->second.find(key.substr(0, stemLength));
  if (numbers == it->second.end()) return;
  numbers->second.Used.erase(number);
  // Keeps the numbers below FirstFree all in use: with 1 to 4 taken and FirstFree at 5, removing 2
  // sets it back to 2.
  if (number < numbers->second.FirstFree) numbers->second.FirstFree = number;
}

void ForgetNumberedOwner(const TComponent* owner) {
  if (numberedOwners.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(numbersMutex);
  if (numbersByOwner.erase(owner) > 0) numberedOwners.store(numbersByOwner.size(), std::memory_order_release);
}
}  // namespace

unsigned FirstFreeNameNumber(const TComponent& owner, std::string_view stem) {
  const std::string key = NameKey(stem);
  std::lock_guard lock(numbersMutex);
  auto [it, first] = numbersByOwner.try_emplace(&owner);
  if (first) {
    // From now on the index changes are followed; until now, read them off.
    numberedOwners.store(numbersByOwner.size(), std::memory_order_release);
    for (const TComponent* c : owner.ComponentList()) {
      std::size_t stemLength = 0;
      unsigned number = 0;
      const std::string name = NameKey(c->Name());
      // A component that does not hold the index entry for its name is left out, since its removal
      // would not be reported through NameUnindexed either.
      if (owner.FindComponent(name) == c && SplitNumberedName(name, stemLength, number))
        it->second[name.substr(0, stemLength)].Used.insert(number);
    }
  }
  const auto numbers = it->second.find(key);
  if (numbers == it->second.end()) return 1;
  // Every number below FirstFree is in use: only the run from there on is walked.
  TNameNumbers& n = numbers->second;
  while (n.Used.count(n.FirstFree) > 0) ++n.FirstFree;
  // With Button1, Button2 and Button4 taken, the stem "Button" gives 3. The number is not
  // reserved: until a component takes the name, asking again gives the same one.
  return n.FirstFree;
}

// --- TPersistent -----------------------------------------------------------

const TClassInfo& TPersistent::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TPersistent>("TPersistent", &TObject::StaticClass()).Build();
  return info;
}

// The target asks the source to copy itself over, so either side can supply the conversion: a
// descendant overrides Assign for sources it knows, or AssignTo for targets it knows. With
// neither, the base AssignTo throws.
void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    source->AssignTo(this);
    return;
  }
  throw EConvertError("nil kann nicht zu " + ClassName() + " zugewiesen werden");
}

void TPersistent::AssignTo(TPersistent* dest) const {
  throw EConvertError(ClassName() + " kann nicht zu " + dest->ClassName() + " zugewiesen werden");
}

std::string TPersistent::GetNamePath() const { return ClassName(); }

void TPersistent::DefineProperties(TFiler&) {}

// --- TComponent ------------------------------------------------------------

const TClassInfo& TComponent::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TComponent>("TComponent", &TPersistent::StaticClass())
                                     .Creatable()
                                     .Str("Name", &TComponent::Name, &TComponent::SetName)
                                     .Stored(false)
                                     .Int("Tag", &TComponent::Tag, &TComponent::SetTag, 0)
                                     .Build();
  return info;
}

// Runs before the descendant's constructor, so handlers of the insertion meet a bare TComponent
// without a name and must not rely on its real class yet.
TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  ReleaseLinks();  // already done when freed through Free
  // After the owned components are gone, since removing them still updates the numbers.
  ForgetNumberedOwner(this);
  component::ComponentDestroyed(this);
}

void TComponent::BeforeDestruction() { ReleaseLinks(); }

void TComponent::ReleaseLinks() {
  // Tell everybody holding a reference to us, then drop the links.
  while (TComponent* other = freeNotifies_.PopBack()) {
    // The back link goes first, so the handler finds the pair already parted. Links are popped one
    // at a time because a handler may add or drop others meanwhile.
    other->freeNotifies_.Remove(this);
    other->Notification(this, opRemove);
  }
  // Owned components go while this one still has its owner; leaving the owner comes last and sends
  // the removal notice there.
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Free() {
  // Marks the whole subtree before anything is released, so handlers can tell that a component is
  // on its way out. Remove also looks at this flag to take its short way through the name index.
  Destroying();
  // While the object is still whole: others hear of the removal with its real
  // class, and owned components go while the members they may use exist.
  BeforeDestruction();
  delete this;  // the one place where a component frees itself
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_)
    if (c) c->Destroying();
}

void TComponent::DestroyComponents() {
  // The last slot is never empty.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Unlinked before it is freed, so the child has no owner left to send a removal notice
    // through. Taking the last one each time makes Remove a plain pop.
    Remove(c);
    c->Free();
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  CompactComponents();
  return components_[static_cast<std::size_t>(index)];
}

// Closes the gaps that Remove leaves and renumbers: the slots A, empty, C become A, C, and C's
// ownerIndex_ goes from 2 to 1. The order of the components stays the same, which is why const
// callers may use it.
void TComponent::CompactComponents() const {
  if (holes_ == 0) return;
  std::size_t kept = 0;
  for (TComponent* c : components_)
    if (c) {
      c->ownerIndex_ = kept;
      components_[kept++] = c;
    }
  components_.resize(kept);
  holes_ = 0;
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  owner_->CompactComponents();
  const auto& list = owner_->components_;
  return ownerIndex_ < list.size() && list[ownerIndex_] == this ? static_cast<int>(ownerIndex_) : -1;
}

void TComponent::SetComponentIndex(int index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  // This call also closes the gaps, which the loop below relies on when it writes through list[i].
  int cur = ComponentIndex();
  if (cur < 0) return;
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (index == cur) return;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + index, this);
  for (std::size_t i = static_cast<std::size_t>(std::min(cur, index)); i <= static_cast<std::size_t>(std::max(cur, index)); ++i)
    list[i]->ownerIndex_ = i;
  if (listening_) {
    // The listeners follow the components' order; during a notification the rebuild waits until
    // that ends.
    owner_->listenersUntidy_ = true;
    if (!owner_->notifying_) owner_->TidyListeners();
  }
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component) return;
  component->ValidateContainer(this);
  // This check and the one before it may throw, so they come before the old owner lets go. The
  // empty current name forces the lookup here, although the component is not being renamed.
  ValidateRename(component, {}, component->name_);
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, opInsert);
}

// Moves a group without insertion or removal notices. Every component is validated before the
// first change, so a refusal moves nothing. Nulls, duplicates, newOwner itself and components it
// already owns are left out.
void TComponent::MoveComponentsQuietly(const std::vector<TComponent*>& components, TComponent* newOwner) {
  if (!newOwner) return;
  std::vector<TComponent*> moving;
  std::unordered_set<TComponent*> members;
  moving.reserve(components.size());
  for (TComponent* c : components)
    if (c && c != newOwner && c->owner_ != newOwner && members.insert(c).second) moving.push_back(c);
  for (TComponent* c : moving) c->ValidateContainer(newOwner);
  // Out of the old owners in one pass each, so that a big group moves in
  // linear time.
  std::vector<TComponent*> oldOwners;
  for (TComponent* c : moving)
    if (c->owner_ && std::find(oldOwners.begin(), oldOwners.end(), c->owner_) == oldOwners.end())
      oldOwners.push_back(c->owner_);
  // Done while owner_ still names the old owner, whose list must lose the entry; Insert enters the
  // component with the new owner if it still hears.
  for (TComponent* c : moving)
    if (c->listening_) c->owner_->RemoveListener(c);
  for (TComponent* o : oldOwners) {
    std::erase_if(o->components_, [&](TComponent* x) { return !x || members.count(x) > 0; });
    o->holes_ = 0;
    for (std::size_t i = 0; i < o->components_.size(); ++i) o->components_[i]->ownerIndex_ = i;
    for (TComponent* c : moving) {
      if (c->owner_ != o || c->name_.empty()) continue;
      const std::string key = NameKey(c->name_);
      auto it = o->nameIndex_.find(key);
      if (it != o->nameIndex_.end() && it->second == c) {
        o->nameIndex_.erase(it);
        NameUnindexed(o, key);
      }
      c->nameEntry_ = nullptr;
    }
  }
  newOwner->components_.reserve(newOwner->components_.size() + moving.size());
  for (TComponent* c : moving) {
    // Without an owner, ChangeName touches no index and just clears the name. Of two moved
    // components both called Label1, the first keeps the name and the second ends up unnamed.
    c->owner_ = nullptr;
    if (!c->name_.empty() && newOwner->FindComponent(c->name_)) c->ChangeName({});
    newOwner->Insert(c);
  }
  for (TComponent* o : oldOwners) o->UpdateListening();
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->owner_ != this) return;
  // Sent while the component is still in the list and the index, so that handlers can look it up;
  // unlinking comes last.
  Notification(component, opRemove);
  NotifyLinkedBelow(component);
  Remove(component);
}

void TComponent::NotifyLinkedBelow(TComponent* component) {
  if (component->freeNotifies_.Empty()) return;
  for (TComponent* c : component->freeNotifies_.Items()) {
    // Listeners heard it from their owners, and links may go while others hear.
    if (c == this || c->listening_ || !component->freeNotifies_.Contains(c)) continue;
    // Climbs the owners to see whether c lives below this component. If a form owns Table1 and
    // Panel1, and Panel1 owns Edit1, which is linked to Table1, then removing Table1 climbs from
    // Panel1 to the form and tells Edit1.
    const TComponent* o = c->owner_;
    while (o && o != this) o = o->owner_;
    if (o) c->Notification(component, opRemove);
  }
}

void TComponent::ValidateContainer(TComponent* container) { container->ValidateInsert(this); }

void TComponent::ValidateInsert(TComponent*) {}

void TComponent::Insert(TComponent* component) {
  component->ownerIndex_ = components_.size();
  components_.push_back(component);
  component->owner_ = this;
  // Needs the slot assigned above, because AddListenerEntry places the component by its
  // ownerIndex_.
  if (component->Hears()) AddListener(component);
  if (component->name_.empty()) return;
  // A name already present passes to the newcomer, and its previous holder is no longer found by
  // it. The number is reported only when the entry was free, as otherwise it is already counted.
  const auto [it, added] = nameIndex_.try_emplace(NameKey(component->name_), component);
  TComponent* const previous = added ? nullptr : it->second;
  if (previous) previous->nameEntry_ = nullptr;
  it->second = component;
  component->nameEntry_ = &it->second;
  if (!previous) NameIndexed(this, it->first);
}

void TComponent::Remove(TComponent* component) {
  const std::size_t at = component->ownerIndex_;
  if (at >= components_.size() || components_[at] != component) return;
  // Gaps in front of the removed last slot are trimmed as well, which keeps the last slot filled.
  if (at + 1 == components_.size()) {
    components_.pop_back();
    while (!components_.empty() && !components_.back()) {
      components_.pop_back();
      --holes_;
    }
  } else {
    // A gap instead of an erase keeps the other components' ownerIndex_ valid. With five slots,
    // two gaps may stay (4 > 5 fails) and the third compacts (6 > 5).
    components_[at] = nullptr;
    // Compacted once half the slots are empty: each removal pays for a
    // constant share of it.
    if (++holes_ * 2 > components_.size()) CompactComponents();
  }
  if (component->listening_) RemoveListener(component);
  component->owner_ = nullptr;
  // A null nameEntry_ means that the component holds no index entry, being unnamed or shadowed by
  // a namesake, so the index is left alone.
  if (TComponent** entry = std::exchange(component->nameEntry_, nullptr)) {
    if (state_.Contains(csDestroying)) {
      // The index goes with us: emptying the entry spares the lookup.
      *entry = nullptr;
      if (numberedOwners.load(std::memory_order_acquire) != 0) NameUnindexed(this, NameKey(component->name_));
      return;
    }
    const std::string key = NameKey(component->name_);
    auto it = nameIndex_.find(key);
    if (it != nameIndex_.end() && it->second == component) {
      nameIndex_.erase(it);
      NameUnindexed(this, key);
    }
  }
}

// Searches the directly owned components only. An entry emptied by Remove during destruction reads
// as null, the same as no entry.
TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = nameIndex_.find(NameKey(name));
  return it == nameIndex_.end() ? nullptr : it->second;
}

// A change of case alone, as from edit1 to Edit1, passes without a lookup, and so does an empty
// name.
void TComponent::ValidateRename(TComponent* component, const std::string& curName, const std::string& newName) {
  if (component && !newName.empty() && !component::SameText(curName, newName)) {
    TComponent* other = FindComponent(newName);
    if (other && other != component)
      throw EComponentError("Eine Komponente mit der Bezeichnung " + newName + " existiert bereits");
  }
}

void TComponent::SetName(const std::string& name) {
  if (name_ == name) return;
  if (!name.empty() && !component::IsValidIdent(name))
    throw EComponentError("'" + name + "' ist kein g\xFCltiger Komponentenname");
  if (owner_) owner_->ValidateRename(this, name_, name);
  ChangeName(name);
}

// Skips the clash check, so two components of one owner may end up with the same name; ChangeName
// settles which of them is found by it.
void TComponent::SetNameUnchecked(const std::string& name) {
  if (!name.empty() && !component::IsValidIdent(name))
    throw EComponentError("'" + name + "' ist kein g\xFCltiger Komponentenname");
  ChangeName(name);
}

void TComponent::ChangeName(const std::string& newName) {
  if (owner_) {
    auto& index = owner_->nameIndex_;
    if (!name_.empty()) {
      const std::string key = NameKey(name_);
      auto it = index.find(key);
      // The entry may belong to a namesake, which must stay findable.
      if (it != index.end() && it->second == this) {
        index.erase(it);
        NameUnindexed(owner_, key);
      }
    }
    nameEntry_ = nullptr;
    // A root renamed by the reader may share a name in its owner; the first keeps the entry.
    if (!newName.empty()) {
      const auto [it, added] = index.emplace(NameKey(newName), this);
      if (added || !it->second) {
        it->second = this;
        nameEntry_ = &it->second;
        NameIndexed(owner_, it->first);
      }
    }
  }
  // Last, because the old name is needed above to find the entry to erase.
  name_ = newName;
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value)
    state_.Include(csDesigning);
  else
    state_.Exclude(csDesigning);
  if (setChildren)
    for (TComponent* c : components_)
      if (c) c->SetDesigning(value, true);
}

void TComponent::SetStateFlag(TComponentStateFlag flag, bool on) {
  if (on)
    state_.Include(flag);
  else
    state_.Exclude(flag);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // Entered on both sides, so whichever goes first tells the other. Add reports whether the link
  // is new, which spares the second half on a repeated call.
  if (freeNotifies_.Add(component)) component->freeNotifies_.Add(this);
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  // Links are mutual.
  if (component && freeNotifies_.Remove(component)) component->freeNotifies_.Remove(this);
}

// Passes the notice down the tree: each listener's own Notification hands it on to the listeners
// below it. On removal the link to the departing component is dropped first.
void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component && !freeNotifies_.Empty()) RemoveFreeNotification(component);
  if (listeners_.empty()) return;
  // Only the owned components that listen: the others' Notification would
  // do nothing. Last first; a handler may free components of ours (their
  // entries turn null) or make new ones (they come after the end).
  struct TNotifying {
    // notifying_ is a count, since a handler can start another notification on the same owner. The
    // destructor tidies when the outermost one ends, also after an exception.
    TComponent& owner;
    explicit TNotifying(TComponent& o) : owner(o) { ++owner.notifying_; }
    ~TNotifying() {
      if (--owner.notifying_ == 0 && owner.listenersUntidy_) owner.TidyListeners();
    }
  } notifying(*this);
  // Goes by index, as a handler can make listeners_ grow and reallocate. Entries are not erased
  // while notifying_ is set, so i stays in range.
  for (std::size_t i = listeners_.size(); i-- > 0;)
    if (TComponent* c = listeners_[i]) c->Notification(component, operation);
}

void TComponent::UpdateListening() {
  // Without an owner there is no list to join; Insert asks Hears() again when the component gets
  // one.
  if (!owner_ || Hears() == listening_) return;
  if (listening_)
    owner_->RemoveListener(this);
  else
    owner_->AddListener(this);
}

void TComponent::AddListener(TComponent* component) {
  component->listening_ = true;
  ++liveListeners_;
  AddListenerEntry(component);
  // With its first listener, this component may itself have to listen so that notices from above
  // get through. The call climbs owner by owner until one needs no change.
  if (liveListeners_ == 1) UpdateListening();
}

void TComponent::AddListenerEntry(TComponent* component) {
  if (notifying_) {
    listeners_.push_back(component);
    listenersUntidy_ = true;
    return;
  }
  // In the components' order: before the first listener after it (a new
  // component is last).
  for (std::size_t i = component->ownerIndex_ + 1; i < components_.size(); ++i)
    if (TComponent* next = components_[i]; next && next->listening_ && next != component) {
      // With A, B and C owned and A and C listening, a B that starts to listen goes in front of C.
      listeners_.insert(std::find(listeners_.begin(), listeners_.end(), next), component);
      return;
    }
  listeners_.push_back(component);
}

void TComponent::RemoveListener(TComponent* component) {
  component->listening_ = false;
  const auto at = std::find(listeners_.rbegin(), listeners_.rend(), component);
  if (at == listeners_.rend()) return;
  if (notifying_) {
    *at = nullptr;
    listenersUntidy_ = true;
  } else {
    // base() of a reverse iterator points one past its element, hence the extra step: in A B C
    // with at on B, next is A, and its base is B.
    listeners_.erase(std::next(at).base());
  }
  if (--liveListeners_ == 0) UpdateListening();  // nobody below listens now
}

// Rebuilds the list from components_, which drops null entries and restores the order. Callers
// wait until notifying_ is zero, because the loop in Notification depends on its indices.
void TComponent::TidyListeners() {
  listenersUntidy_ = false;
  listeners_.clear();
  for (TComponent* c : components_)
    if (c && c->listening_) listeners_.push_back(c);
  liveListeners_ = listeners_.size();
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}
TComponent* TComponent::GetChildOwner() { return nullptr; }
TComponent* TComponent::GetChildParent() { return this; }
void TComponent::SetChildOrder(TComponent*, int) {}
void TComponent::SetParentComponent(TComponent*) {}

void TComponent::ReadState(TReader& reader) { reader.ReadData(this); }

void TComponent::WriteState(TWriter& writer) { writer.WriteData(this); }

// An override that leaves out this base step leaves csLoading set.
void TComponent::Loaded() { state_.Exclude(csLoading); }

// The bare name without the owner's; paths of collections and their items are built on top of it.
std::string TComponent::GetNamePath() const { return name_; }
