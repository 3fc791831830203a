#include <gtest/gtest.h>

#include <functional>

#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/component/name_numbers.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

// Records the notifications it receives.
class TSpy : public TComponent {
  TV_CLASS(TSpy)
public:
  explicit TSpy(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> Log;
  std::vector<bool> DestroyingSeen;
  std::vector<std::string>* Order = nullptr;  // who heard, in turn
  std::function<void(TComponent*, TOperation)> OnHeard;

protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    Log.push_back(std::string(op == opInsert ? "+" : "-") + c->Name());
    DestroyingSeen.push_back(c->IsDestroying());
    if (Order) Order->push_back(Name());
    if (OnHeard) OnHeard(c, op);
  }
};

const TClassInfo& TSpy::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TSpy>("TSpy", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

// Overrides nothing: it hears through the class it derives from.
class TSubSpy : public TSpy {
  TV_CLASS(TSubSpy)
public:
  using TSpy::TSpy;
};

const TClassInfo& TSubSpy::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TSubSpy>("TSubSpy", &TSpy::StaticClass()).Build();
  return info;
}

// Overrides Notification without class information of its own: it hears
// what its links tell.
class TLinkedSpy : public TComponent {
public:
  explicit TLinkedSpy(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> Log;

protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    Log.push_back(std::string(op == opInsert ? "+" : "-") + c->Name());
  }
};

TComponent* Named(const char* name) {
  auto* c = component::Create<TComponent>(nullptr);
  c->SetName(name);
  return c;
}

TEST(ComponentCore, OwnerKeepsInsertionOrderAndFindsNamesIgnoringCase) {
  auto owner = component::MakeOwned<TComponent>();
  auto* a = component::Create<TComponent>(owner.get());
  auto* b = component::Create<TComponent>(owner.get());
  auto* c = component::Create<TComponent>(owner.get());
  a->SetName("Alpha");
  b->SetName("Beta");
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(owner->Components(2), c);
  EXPECT_EQ(owner->FindComponent("ALPHA"), a);
  EXPECT_EQ(owner->FindComponent(""), nullptr);
  EXPECT_EQ(b->ComponentIndex(), 1);
  b->SetComponentIndex(0);
  EXPECT_EQ(owner->Components(0), b);
  EXPECT_THROW(owner->Components(3), EListError);
}

TEST(ComponentCore, FirstFreeNameNumberFollowsEveryWayANameComesAndGoes) {
  auto owner = component::MakeOwned<TComponent>();
  auto other = component::MakeOwned<TComponent>();
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Label"), 1u);
  std::vector<TComponent*> labels;
  for (int n = 1; n <= 5; ++n) {
    labels.push_back(component::Create<TComponent>(owner.get()));
    labels.back()->SetName("Label" + std::to_string(n));
  }
  // Case does not matter; names that std::to_string cannot write do not count.
  EXPECT_EQ(FirstFreeNameNumber(*owner, "LABEL"), 6u);
  component::Create<TComponent>(owner.get())->SetName("Label07");
  component::Create<TComponent>(owner.get())->SetName("Label6x");
  EXPECT_EQ(FirstFreeNameNumber(*owner, "label"), 6u);
  // Freed, renamed, moved away: the gap is found again, the lowest first.
  labels[3]->Free();
  labels[1]->SetName("Other");
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Label"), 2u);
  labels[1]->SetName("label2");
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Label"), 4u);
  other->InsertComponent(labels[2]);
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Label"), 3u);
  EXPECT_EQ(FirstFreeNameNumber(*other, "Label"), 1u);
  EXPECT_EQ(FirstFreeNameNumber(*other, "Label3"), 1u);  // a stem is taken as given
  TComponent::MoveComponentsQuietly({labels[0]}, other.get());
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Label"), 1u);
  EXPECT_EQ(FirstFreeNameNumber(*other, "Label"), 2u);
  // Large numbers and other stems stay apart.
  component::Create<TComponent>(owner.get())->SetName("Label1");
  component::Create<TComponent>(owner.get())->SetName("Label999999999");
  component::Create<TComponent>(owner.get())->SetName("Labels1");
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Label"), 3u);
  EXPECT_EQ(FirstFreeNameNumber(*owner, "Labels"), 2u);
  // Taking a free number each time gives 3, 4, then 6 (5 is there), then 7
  // ("Label07" is another name).
  std::vector<unsigned> taken;
  for (int i = 0; i < 4; ++i) {
    const unsigned n = FirstFreeNameNumber(*owner, "Label");
    taken.push_back(n);
    component::Create<TComponent>(owner.get())->SetName("Label" + std::to_string(n));
  }
  EXPECT_EQ(taken, (std::vector<unsigned>{3, 4, 6, 7}));
}

TEST(ComponentCore, NamesMustBeIdentifiersAndUniqueWithinTheOwner) {
  auto owner = component::MakeOwned<TComponent>();
  auto* a = component::Create<TComponent>(owner.get());
  auto* b = component::Create<TComponent>(owner.get());
  a->SetName("Label1");
  for (const char* bad : {"1abc", "a b", "a-b", "ä", "a.b"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  EXPECT_THROW(b->SetName("LABEL1"), EComponentError);
  EXPECT_EQ(b->Name(), "");
  b->SetName("_x9");
  a->SetName("label1");  // the same component may change the letter case
  EXPECT_EQ(a->Name(), "label1");
  a->SetName("");  // unnamed is allowed, also twice
  b->SetName("");
  // Another owner is another name space.
  auto other = component::MakeOwned<TComponent>();
  auto* c = component::Create<TComponent>(other.get());
  c->SetName("Label1");
  // Moving into an owner that has the name refuses and leaves it where it was.
  a->SetName("Label1");
  EXPECT_THROW(owner->InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), other.get());
}

TEST(ComponentCore, NotificationsGoToTheOwnerTreeAndFreeNotificationLinks) {
  auto owner = component::MakeOwned<TComponent>();
  auto* spy = component::Create<TSpy>(owner.get());
  auto outside = component::MakeOwned<TSpy>();
  auto* x = component::Create<TComponent>(nullptr);
  x->SetName("X");
  owner->InsertComponent(x);
  EXPECT_EQ(spy->Log, std::vector<std::string>{"+X"});
  x->FreeNotification(outside.get());
  auto other = component::MakeOwned<TComponent>();
  other->InsertComponent(x);  // moving away is a removal for the old owner's components
  EXPECT_EQ(spy->Log, (std::vector<std::string>{"+X", "-X"}));
  EXPECT_TRUE(outside->Log.empty());
  x->Free();
  EXPECT_EQ(outside->Log, std::vector<std::string>{"-X"});
  EXPECT_TRUE(outside->DestroyingSeen.back());
  EXPECT_EQ(spy->Log.size(), 2u);
}

TEST(ComponentCore, NotificationsPassThroughPlainOwnersAndReachDerivedClasses) {
  auto owner = component::MakeOwned<TComponent>();
  auto* plain = component::Create<TComponent>(owner.get());
  auto* inner = component::Create<TSubSpy>(plain);
  auto* x = Named("X");
  owner->InsertComponent(x);
  x->Free();
  EXPECT_EQ(inner->Log, (std::vector<std::string>{"+X", "-X"}));
  // Made while its owner already tells others: it hears from then on.
  auto* late = component::Create<TSubSpy>(owner.get());
  owner->InsertComponent(Named("Y"));
  EXPECT_EQ(late->Log, std::vector<std::string>{"+Y"});
  EXPECT_EQ(inner->Log.back(), "+Y");
}

TEST(ComponentCore, ListenersHearLastFirstInTheirOwnersOrder) {
  auto owner = component::MakeOwned<TComponent>();
  std::vector<std::string> order;
  std::vector<TSubSpy*> spies;
  for (const char* name : {"A", "B", "C"}) {
    spies.push_back(component::Create<TSubSpy>(owner.get()));
    spies.back()->SetName(name);
    spies.back()->Order = &order;
  }
  order.clear();
  owner->InsertComponent(Named("X"));
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
  order.clear();
  spies[2]->SetComponentIndex(0);
  owner->FindComponent("X")->Free();
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C"}));
}

TEST(ComponentCore, ALinkMakesAComponentHearItsOwnersNotifications) {
  auto owner = component::MakeOwned<TComponent>();
  auto* linked = component::Create<TLinkedSpy>(owner.get());
  auto* y = Named("Y");
  owner->InsertComponent(y);
  EXPECT_TRUE(linked->Log.empty());  // no class information, no link: nothing to hear
  linked->FreeNotification(y);
  auto other = component::MakeOwned<TComponent>();
  other->InsertComponent(y);  // a removal for the old owner: the link goes with it
  EXPECT_EQ(linked->Log, std::vector<std::string>{"-Y"});
  owner->InsertComponent(Named("Z"));
  y->Free();
  EXPECT_EQ(linked->Log, std::vector<std::string>{"-Y"});
}

// Reacts only to the components it is linked with, and says so.
class TLinkOnlySpy : public TComponent {
  TV_CLASS(TLinkOnlySpy)
  TV_NOTIFIED_BY_LINKS(TLinkOnlySpy)
public:
  explicit TLinkOnlySpy(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> Log;

protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    Log.push_back(std::string(op == opInsert ? "+" : "-") + c->Name());
  }
};

const TClassInfo& TLinkOnlySpy::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TLinkOnlySpy>("TLinkOnlySpy", &TComponent::StaticClass()).Build();
  return info;
}

// Overrides Notification again without saying it is notified by links: it
// hears everything its owner tells.
class TLinkOnlyHeir : public TLinkOnlySpy {
  TV_CLASS(TLinkOnlyHeir)
public:
  using TLinkOnlySpy::TLinkOnlySpy;
  int HeardHere = 0;

protected:
  void Notification(TComponent* c, TOperation op) override {
    TLinkOnlySpy::Notification(c, op);
    ++HeardHere;
  }
};

const TClassInfo& TLinkOnlyHeir::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TLinkOnlyHeir>("TLinkOnlyHeir", &TLinkOnlySpy::StaticClass()).Build();
  return info;
}

TEST(ComponentCore, AClassNotifiedByLinksHearsOnlyOfTheComponentsItIsLinkedWith) {
  auto owner = component::MakeOwned<TComponent>();
  auto* spy = component::Create<TSpy>(owner.get());
  auto* linkOnly = component::Create<TLinkOnlySpy>(owner.get());
  auto* plain = component::Create<TComponent>(owner.get());
  auto* deep = component::Create<TLinkOnlySpy>(plain);  // below an owner that does not listen
  auto* heir = component::Create<TLinkOnlyHeir>(owner.get());
  spy->Log.clear();  // the making of the others
  auto* x = Named("X");
  owner->InsertComponent(x);
  auto* y = Named("Y");
  owner->InsertComponent(y);
  linkOnly->FreeNotification(y);
  deep->FreeNotification(y);
  spy->FreeNotification(y);
  x->Free();
  EXPECT_TRUE(linkOnly->Log.empty());
  EXPECT_TRUE(deep->Log.empty());
  EXPECT_EQ(heir->Log, (std::vector<std::string>{"+X", "+Y", "-X"}));
  EXPECT_EQ(spy->Log, (std::vector<std::string>{"+X", "+Y", "-X"}));
  // Y leaves the owner (not freed): everybody below the owner linked with
  // it hears of it once, the listeners too.
  auto other = component::MakeOwned<TComponent>();
  auto* outside = component::Create<TLinkOnlySpy>(other.get());
  outside->FreeNotification(y);
  other->InsertComponent(y);
  EXPECT_EQ(linkOnly->Log, std::vector<std::string>{"-Y"});
  EXPECT_EQ(deep->Log, std::vector<std::string>{"-Y"});
  EXPECT_EQ(spy->Log, (std::vector<std::string>{"+X", "+Y", "-X", "-Y"}));
  EXPECT_TRUE(outside->Log.empty());  // not below the owner Y left
  // The links went with the removal; freeing Y tells only who is still linked.
  y->Free();
  EXPECT_EQ(linkOnly->Log, std::vector<std::string>{"-Y"});
  EXPECT_EQ(deep->Log, std::vector<std::string>{"-Y"});
  EXPECT_EQ(outside->Log, std::vector<std::string>{"-Y"});
  EXPECT_EQ(heir->HeardHere, 4);
}

TEST(ComponentCore, AnOwnerListensWhileComponentsBelowItListen) {
  auto owner = component::MakeOwned<TComponent>();
  auto* middle = component::Create<TComponent>(owner.get());
  auto* spy = component::Create<TSpy>(middle);
  owner->InsertComponent(Named("A"));
  EXPECT_EQ(spy->Log, std::vector<std::string>{"+A"});
  // The last listener below leaves, another comes: the owner passes on again.
  auto away = component::MakeOwned<TComponent>();
  away->InsertComponent(spy);
  spy->Log.clear();
  owner->InsertComponent(Named("B"));
  EXPECT_TRUE(spy->Log.empty());
  auto* late = component::Create<TSubSpy>(middle);
  owner->InsertComponent(Named("C"));
  EXPECT_EQ(late->Log, std::vector<std::string>{"+C"});
  EXPECT_TRUE(spy->Log.empty());
}

TEST(ComponentCore, RemovalsAnywhereKeepTheOrderOfTheOthers) {
  // Each case: components made, then removed by index of making (negative:
  // moved to the front by SetComponentIndex instead), then one more made.
  const std::vector<std::vector<int>> cases = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},     // first to last
      {19, 18, 17, 16, 15},                // last first
      {3, 7, 11, 15, 19, 0, -12, 5, 6},    // scattered, a move between
      {10, 9, 11, 8, 12, -19, 7, 13, 6},   // from the middle outwards
  };
  for (const auto& steps : cases) {
    auto owner = component::MakeOwned<TComponent>();
    std::vector<TComponent*> made, model;
    for (int i = 0; i < 20; ++i) {
      made.push_back(component::Create<TComponent>(owner.get()));
      made.back()->SetName("C" + std::to_string(i));
      model.push_back(made.back());
    }
    auto check = [&] {
      ASSERT_EQ(owner->ComponentCount(), static_cast<int>(model.size()));
      for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(model[i]->ComponentIndex(), static_cast<int>(i));
        EXPECT_EQ(owner->Components(static_cast<int>(i)), model[i]);
      }
      EXPECT_EQ(owner->ComponentList(), model);
    };
    for (int step : steps) {
      if (step < 0) {
        made[static_cast<std::size_t>(-step)]->SetComponentIndex(0);
        std::erase(model, made[static_cast<std::size_t>(-step)]);
        model.insert(model.begin(), made[static_cast<std::size_t>(-step)]);
      } else {
        made[static_cast<std::size_t>(step)]->Free();
        std::erase(model, made[static_cast<std::size_t>(step)]);
        EXPECT_EQ(owner->FindComponent("C" + std::to_string(step)), nullptr);
      }
      check();
    }
    model.push_back(component::Create<TComponent>(owner.get()));
    check();
    EXPECT_EQ(model.front()->Owner(), owner.get());
  }
}

TEST(ComponentCore, AListenerFreedOrMadeDuringANotificationIsSkippedSafely) {
  auto owner = component::MakeOwned<TComponent>();
  auto* victim = component::Create<TSpy>(owner.get());
  victim->SetName("Victim");
  auto* actor = component::Create<TSpy>(owner.get());
  actor->SetName("Actor");
  TSpy* late = nullptr;
  actor->OnHeard = [&](TComponent* c, TOperation op) {
    if (op != opRemove || c->Name() != "Trigger") return;
    victim->Free();  // not told yet: it comes after the actor
    victim = nullptr;
    late = component::Create<TSpy>(owner.get());
    late->SetName("Late");
  };
  auto* trigger = Named("Trigger");
  owner->InsertComponent(trigger);
  trigger->Free();
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->Log.empty());  // made during the notification: not told of it
  // Its own line first, then what its handler caused (Late had no name yet).
  EXPECT_EQ(actor->Log, (std::vector<std::string>{"+Trigger", "-Trigger", "-Victim", "+"}));
  EXPECT_EQ(owner->ComponentList(), (std::vector<TComponent*>{actor, late}));
  owner->InsertComponent(Named("Next"));
  EXPECT_EQ(late->Log, std::vector<std::string>{"+Next"});
  EXPECT_EQ(actor->Log.back(), "+Next");
}

TEST(ComponentCore, AQuietMoveKeepsOrderAndLinksAndClearsNamesTaken) {
  auto from = component::MakeOwned<TComponent>();
  auto to = component::MakeOwned<TComponent>();
  auto* watcher = component::Create<TSpy>(from.get());
  watcher->SetName("Watcher");
  auto* toWatcher = component::Create<TSpy>(to.get());
  auto* a = component::Create<TTestLabel>(from.get());
  a->SetName("A");
  auto* b = component::Create<TTestLabel>(from.get());
  b->SetName("Taken");
  auto* c = component::Create<TTestLabel>(from.get());
  c->SetName("C");
  component::Create<TComponent>(to.get())->SetName("TAKEN");
  a->SetLink(c);  // a link between two of the group
  watcher->Log.clear();
  toWatcher->Log.clear();
  TComponent::MoveComponentsQuietly({c, a, b, a, nullptr}, to.get());
  EXPECT_EQ(from->ComponentList(), std::vector<TComponent*>{watcher});
  ASSERT_EQ(to->ComponentCount(), 5);
  EXPECT_EQ(to->Components(2), c);
  EXPECT_EQ(to->Components(3), a);
  EXPECT_EQ(to->Components(4), b);
  EXPECT_EQ(b->Name(), "");  // its name was taken there
  EXPECT_EQ(to->FindComponent("C"), c);
  EXPECT_EQ(from->FindComponent("C"), nullptr);
  EXPECT_EQ(a->Link(), c);
  EXPECT_TRUE(watcher->Log.empty());
  EXPECT_TRUE(toWatcher->Log.empty());
  // Freed later, they leave their new owner as any component does.
  c->Free();
  EXPECT_EQ(a->Link(), nullptr);
  EXPECT_EQ(to->ComponentCount(), 4);
}

TEST(ComponentCore, RemovedComponentClearsTheReferencesOthersHeld) {
  RegisterTestClasses();
  auto dm = component::MakeOwned<TTestDataModule>();
  auto form = component::MakeOwned<TTestForm>();
  auto* table = component::Create<TTestTable>(dm.get());
  auto* detail = component::Create<TTestTable>(dm.get());
  auto* label = component::Create<TTestLabel>(form.get());
  detail->SetMasterSource(table);
  label->SetLink(table);
  table->Free();
  EXPECT_EQ(detail->MasterSource(), nullptr);
  EXPECT_EQ(label->Link(), nullptr);  // another owner: reached through the free-notification link
  // The link is gone in both directions: freeing the label later is harmless.
  auto* t2 = component::Create<TTestTable>(dm.get());
  label->SetLink(t2);
  label->Free();
  t2->Free();
}

TEST(ComponentCore, DestructionFreesOwnedComponentsLastFirst) {
  std::vector<std::string> order;
  auto owner = component::MakeOwned<TSpy>();
  for (const char* n : {"A", "B", "C"}) component::Create<TComponent>(owner.get())->SetName(n);
  auto* watcher = component::Create<TSpy>(nullptr);
  for (TComponent* c : owner->ComponentList()) c->FreeNotification(watcher);
  owner.reset();
  EXPECT_EQ(watcher->Log, (std::vector<std::string>{"-C", "-B", "-A"}));
  for (bool d : watcher->DestroyingSeen) EXPECT_TRUE(d);
  watcher->Free();
}

// While an owner frees its components (the last first), each one that is
// gone is no longer found by name and the ones still there are; names freed
// on the way can be taken again by components made meanwhile.
TEST(ComponentCore, AnOwnerBeingFreedFindsOnlyTheComponentsItStillHas) {
  auto* owner = component::Create<TComponent>(nullptr);  // still reachable while it frees
  const std::vector<std::string> names = {"A", "B", "C", "D"};
  for (const std::string& n : names) component::Create<TComponent>(owner)->SetName(n);
  auto* watcher = component::Create<TSpy>(nullptr);
  for (TComponent* c : owner->ComponentList()) c->FreeNotification(watcher);
  std::vector<std::string> found;  // per notification: the names the owner still finds
  watcher->OnHeard = [&](TComponent* gone, TOperation) {
    std::string seen;
    for (const std::string& n : names)
      if (owner->FindComponent(n)) seen += n;
    found.push_back(seen);
    if (gone->Name() != "C") return;
    // C and D are gone: a newcomer takes D's name, then C's.
    auto* late = component::Create<TComponent>(owner);
    late->SetName("D");
    EXPECT_EQ(owner->FindComponent("d"), late);
    late->SetName("C");
    EXPECT_EQ(owner->FindComponent("D"), nullptr);
    EXPECT_EQ(owner->FindComponent("c"), late);
    EXPECT_THROW(component::Create<TComponent>(owner)->SetName("C"), EComponentError);
  };
  owner->Free();
  EXPECT_EQ(watcher->Log, (std::vector<std::string>{"-D", "-C", "-B", "-A"}));
  // The newcomers went before B (they were last).
  EXPECT_EQ(found, (std::vector<std::string>{"ABC", "AB", "A", ""}));
  watcher->Free();
}

TEST(ComponentCore, StateFlagsAndDesigning) {
  auto owner = component::MakeOwned<TComponent>();
  auto* a = component::Create<TComponent>(owner.get());
  owner->SetDesigning(true);
  EXPECT_TRUE(a->IsDesigning());
  EXPECT_FALSE(a->IsLoading());
  a->SetStateFlag(csLoading, true);
  a->Loaded();
  EXPECT_FALSE(a->IsLoading());
  EXPECT_EQ(component::FindNestedComponent(owner.get(), "Owner"), owner.get());
}

TEST(ComponentCore, AssignBetweenUnrelatedClassesRaises) {
  TFont font;
  TPen pen;
  EXPECT_THROW(font.Assign(&pen), EConvertError);
  pen.SetColor(clRed);
  TPen copy;
  copy.Assign(&pen);
  EXPECT_EQ(copy.Color(), clRed);
}

TEST(ComponentCore, ClassInformation) {
  RegisterTestClasses();
  EXPECT_TRUE(TTestLabel::StaticClass().InheritsFrom(TControl::StaticClass()));
  EXPECT_FALSE(TTestLabel::StaticClass().InheritsFrom(TWinControl::StaticClass()));
  auto owner = component::MakeOwned<TComponent>();
  TPersistent* p = FindClass("TTestLabel").CreateInstance(owner.get());
  EXPECT_EQ(p->ClassName(), "TTestLabel");
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_TRUE(p->Is<TControl>());
  EXPECT_EQ(DynamicCast<TWinControl>(p), nullptr);
  // Inherited first, in declaration order.
  std::vector<std::string> names;
  for (const TPropInfo* pi : TTestPanel::StaticClass().AllProps()) names.push_back(pi->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Left", "Top", "Width", "Height", "Cursor", "Hint",
                                             "Caption", "Color", "Font", "ParentFont"}));
  EXPECT_THROW(TControl::StaticClass().CreateInstance(nullptr), EComponentError);  // abstract
}

}  // namespace

namespace {

// Logs the class of what is removed, as a sibling sees it.
class TClassSpy : public TComponent {
  TV_CLASS(TClassSpy)
public:
  explicit TClassSpy(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> Removed;

protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove) Removed.push_back(c->ClassName());
  }
};

const TClassInfo& TClassSpy::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TClassSpy>("TClassSpy", &TComponent::StaticClass()).Build();
  return info;
}

// Owns a component that uses its owner's members while it goes.
class TUsesOwner;
class TOwnerWithState : public TComponent {
  TV_CLASS(TOwnerWithState)
public:
  explicit TOwnerWithState(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> Journal{"open"};
};
class TUsesOwner : public TComponent {
  TV_CLASS(TUsesOwner)
public:
  explicit TUsesOwner(TComponent* owner) : TComponent(owner), owner_(static_cast<TOwnerWithState*>(owner)) {}
  ~TUsesOwner() override { owner_->Journal.push_back("child gone"); }

private:
  TOwnerWithState* owner_;
};
const TClassInfo& TOwnerWithState::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TOwnerWithState>("TOwnerWithState", &TComponent::StaticClass()).Build();
  return info;
}
const TClassInfo& TUsesOwner::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TUsesOwner>("TUsesOwner", &TComponent::StaticClass()).Build();
  return info;
}

TEST(ComponentCore, FreeNotifiesWithTheRealClassAndFreesOwnedComponentsFirst) {
  RegisterTestClasses();
  auto form = component::MakeOwned<TTestForm>();
  auto* spy = component::Create<TClassSpy>(form.get());
  auto* panel = component::Create<TTestPanel>(form.get());
  panel->SetParent(form.get());
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetParent(panel);
  panel->Free();  // frees the label inside it too
  EXPECT_EQ(spy->Removed, (std::vector<std::string>{"TTestLabel", "TTestPanel"}));

  auto owner = component::MakeOwned<TOwnerWithState>();
  component::Create<TUsesOwner>(owner.get());
  owner.reset();  // the child's destructor still finds its owner's members (ASan would catch it)
}

}  // namespace
