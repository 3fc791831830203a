#include "platform/component/component.h"

#include "platform/component/class_builder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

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

bool IsValidIdent(std::string_view name) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !alpha(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

TComponent* FindNestedComponent(TComponent* root, std::string_view path) {
  TComponent* current = root;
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
std::string NameKey(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

// A name key that is a stem followed by a number as std::to_string writes
// it (no leading zero, at most nine digits): the stem's length and the number.
bool SplitNumberedName(std::string_view key, std::size_t& stemLength, unsigned& number) {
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
std::unordered_map<const TComponent*, TStemNumbers> numbersByOwner;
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
      if (owner.FindComponent(name) == c && SplitNumberedName(name, stemLength, number))
        it->second[name.substr(0, stemLength)].Used.insert(number);
    }
  }
  const auto numbers = it->second.find(key);
  if (numbers == it->second.end()) return 1;
  // Every number below FirstFree is in use: only the run from there on is walked.
  TNameNumbers& n = numbers->second;
  while (n.Used.count(n.FirstFree) > 0) ++n.FirstFree;
  return n.FirstFree;
}

// --- TPersistent -----------------------------------------------------------

const TClassInfo& TPersistent::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TPersistent>("TPersistent", &TObject::StaticClass()).Build();
  return info;
}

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

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  ReleaseLinks();  // already done when freed through Free
  ForgetNumberedOwner(this);
  component::ComponentDestroyed(this);
}

void TComponent::BeforeDestruction() { ReleaseLinks(); }

void TComponent::ReleaseLinks() {
  // Tell everybody holding a reference to us, then drop the links.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->UpdateListening();
    other->Notification(this, opRemove);
  }
  UpdateListening();
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Free() {
  Destroying();
  // While the object is still whole: others hear of the removal with its real
  // class, and owned components go while the members they may use exist.
  BeforeDestruction();
  delete this;  // the one place where a component frees itself
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    Remove(c);
    c->Free();
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  int cur = ComponentIndex();
  if (cur < 0) return;
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (index == cur) return;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + index, this);
  if (listening_) {
    owner_->listenersUntidy_ = true;
    if (!owner_->notifying_) owner_->TidyListeners();
  }
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component) return;
  component->ValidateContainer(this);
  ValidateRename(component, {}, component->name_);
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, opInsert);
}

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
  for (TComponent* c : moving)
    if (c->listening_) c->owner_->RemoveListener(c);
  for (TComponent* o : oldOwners) {
    std::erase_if(o->components_, [&](TComponent* x) { return members.count(x) > 0; });
    for (TComponent* c : moving) {
      if (c->owner_ != o || c->name_.empty()) continue;
      const std::string key = NameKey(c->name_);
      auto it = o->nameIndex_.find(key);
      if (it != o->nameIndex_.end() && it->second == c) {
        o->nameIndex_.erase(it);
        NameUnindexed(o, key);
      }
    }
  }
  newOwner->components_.reserve(newOwner->components_.size() + moving.size());
  for (TComponent* c : moving) {
    c->owner_ = nullptr;
    if (!c->name_.empty() && newOwner->FindComponent(c->name_)) c->ChangeName({});
    newOwner->Insert(c);
  }
  for (TComponent* o : oldOwners) o->UpdateListening();
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->owner_ != this) return;
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::ValidateContainer(TComponent* container) { container->ValidateInsert(this); }

void TComponent::ValidateInsert(TComponent*) {}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  if (component->Hears()) AddListener(component);
  if (components_.size() == 1) UpdateListening();
  if (component->name_.empty()) return;
  std::string key = NameKey(component->name_);
  const auto [it, added] = nameIndex_.insert_or_assign(key, component);
  if (added) NameIndexed(this, it->first);
}

void TComponent::Remove(TComponent* component) {
  if (!components_.empty() && components_.back() == component)
    components_.pop_back();
  else
    components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  if (component->listening_) RemoveListener(component);
  component->owner_ = nullptr;
  if (!component->name_.empty()) {
    const std::string key = NameKey(component->name_);
    auto it = nameIndex_.find(key);
    if (it != nameIndex_.end() && it->second == component) {
      nameIndex_.erase(it);
      NameUnindexed(this, key);
    }
  }
  if (components_.empty()) UpdateListening();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = nameIndex_.find(NameKey(name));
  return it == nameIndex_.end() ? nullptr : it->second;
}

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
      if (it != index.end() && it->second == this) {
        index.erase(it);
        NameUnindexed(owner_, key);
      }
    }
    // A root renamed by the reader may share a name in its owner; the first keeps the entry.
    if (!newName.empty()) {
      const auto [it, added] = index.emplace(NameKey(newName), this);
      if (added) NameIndexed(owner_, it->first);
    }
  }
  name_ = newName;
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value)
    state_.Include(csDesigning);
  else
    state_.Exclude(csDesigning);
  if (setChildren)
    for (TComponent* c : components_) c->SetDesigning(value, true);
}

void TComponent::SetStateFlag(TComponentStateFlag flag, bool on) {
  if (on)
    state_.Include(flag);
  else
    state_.Exclude(flag);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
    component->freeNotifies_.push_back(this);
    UpdateListening();
    component->UpdateListening();
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  // Links are mutual, so the shorter list tells: a component watched by
  // many (a data set, the editor) is asked about every removal.
  auto& ours = freeNotifies_;
  auto& theirs = component->freeNotifies_;
  const bool linked = ours.size() <= theirs.size() ? std::find(ours.begin(), ours.end(), component) != ours.end()
                                                   : std::find(theirs.begin(), theirs.end(), this) != theirs.end();
  if (!linked) return;
  ours.erase(std::remove(ours.begin(), ours.end(), component), ours.end());
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
  UpdateListening();
  component->UpdateListening();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component && !freeNotifies_.empty()) RemoveFreeNotification(component);
  if (listeners_.empty()) return;
  // Only the owned components that listen: the others' Notification would
  // do nothing. Last first; a handler may free components of ours (their
  // entries turn null) or make new ones (they come after the end).
  struct TNotifying {
    TComponent& owner;
    explicit TNotifying(TComponent& o) : owner(o) { ++owner.notifying_; }
    ~TNotifying() {
      if (--owner.notifying_ == 0 && owner.listenersUntidy_) owner.TidyListeners();
    }
  } notifying(*this);
  for (std::size_t i = listeners_.size(); i-- > 0;)
    if (TComponent* c = listeners_[i]) c->Notification(component, operation);
}

void TComponent::UpdateListening() {
  if (!owner_ || Hears() == listening_) return;
  if (listening_)
    owner_->RemoveListener(this);
  else
    owner_->AddListener(this);
}

void TComponent::AddListener(TComponent* component) {
  component->listening_ = true;
  if (notifying_) {
    listeners_.push_back(component);
    listenersUntidy_ = true;
    return;
  }
  // In the components' order: before the first listener after it. Searched
  // from the end, where a new component is.
  const auto at = std::find(components_.rbegin(), components_.rend(), component);
  if (at != components_.rend())
    for (auto next = at.base(); next != components_.end(); ++next)
      if ((*next)->listening_ && *next != component) {
        listeners_.insert(std::find(listeners_.begin(), listeners_.end(), *next), component);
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
    listeners_.erase(std::next(at).base());
  }
}

void TComponent::TidyListeners() {
  listenersUntidy_ = false;
  listeners_.clear();
  for (TComponent* c : components_)
    if (c->listening_) listeners_.push_back(c);
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}
TComponent* TComponent::GetChildOwner() { return nullptr; }
TComponent* TComponent::GetChildParent() { return this; }
void TComponent::SetChildOrder(TComponent*, int) {}
void TComponent::SetParentComponent(TComponent*) {}

void TComponent::ReadState(TReader& reader) { reader.ReadData(this); }

void TComponent::WriteState(TWriter& writer) { writer.WriteData(this); }

void TComponent::Loaded() { state_.Exclude(csLoading); }

std::string TComponent::GetNamePath() const { return name_; }
