/*
 * Exercises controls inside a parent, which is set apart from the owner: child order, bounds,
 * screen coordinates, inherited fonts, and mouse, key and drag events. Further tests look up forms
 * and data modules by name and convert colours to and from text. Typically a form owns a panel and
 * labels, and SetParent then places them. Where a control is freed, a second label linked to it
 * serves as witness, since its link turns null when the target goes.
 */
#include <gtest/gtest.h>

#include "platform/component/filer.h"
#include "test_model.h"

using namespace component;

using namespace testmodel;

namespace {

// Stands in for the screen side of a control and records what the control reports. The test keeps
// it on the stack and hands the control only its address, so it must outlive the control.
class RecordingView : public TControlView {
public:
  int invalidates = 0, bounds = 0;
  bool destroyed = false;
  void Invalidate(TControl*) override { ++invalidates; }
  void BoundsChanged(TControl*) override { ++bounds; }
  void ControlDestroyed(TControl*) override { destroyed = true; }
};

TEST(ComponentControl, ParentAndOwnerDiffer) {
  auto form = component::MakeOwned<TTestForm>();
  auto* panel = component::Create<TTestPanel>(form.get());
  panel->SetParent(form.get());
  auto other = component::MakeOwned<TComponent>();
  auto* label = component::Create<TTestLabel>(other.get());
  label->SetParent(panel);
  EXPECT_EQ(label->Owner(), other.get());
  EXPECT_EQ(label->Parent(), panel);
  EXPECT_EQ(label->TopParent(), form.get());
  EXPECT_TRUE(form->ContainsControl(label));
  EXPECT_THROW(panel->SetParent(panel), EInvalidOperation);
  form->SetParent(nullptr);
  EXPECT_THROW(form->SetParent(panel), EInvalidOperation);  // a control cannot sit inside its own child
  // Freeing the parent frees the controls inside it, whoever owns them.
  auto watcher = component::MakeOwned<TTestLabel>();
  label->SetName("Lbl");
  watcher->SetLink(label);
  panel->Free();
  // The label left its owner's list although it was freed through its parent; a stale entry here
  // would be freed a second time when the owner goes.
  EXPECT_EQ(other->ComponentCount(), 0);
  EXPECT_EQ(watcher->Link(), nullptr);
}

TEST(ComponentControl, ZOrderAndChildOrder) {
  auto form = component::MakeOwned<TTestForm>();
  auto* a = component::Create<TTestLabel>(form.get());
  auto* b = component::Create<TTestLabel>(form.get());
  auto* c = component::Create<TTestLabel>(form.get());
  for (auto* l : {a, b, c}) l->SetParent(form.get());
  a->BringToFront();
  // The list runs from back to front, so the frontmost control stands last: a moves from index 0
  // to the end.
  EXPECT_EQ(form->ControlList(), (std::vector<TControl*>{b, c, a}));
  c->SendToBack();
  EXPECT_EQ(form->ControlList(), (std::vector<TControl*>{c, b, a}));
  // Index 0 is the back: a is taken out of {c, b, a} and put in before c, while c and b keep their
  // order.
  form->SetChildOrder(a, 0);
  EXPECT_EQ(form->ControlList(), (std::vector<TControl*>{a, c, b}));
  // The writer takes the children in z-order.
  std::vector<TComponent*> written;
  form->GetChildren([&](TComponent* x) { written.push_back(x); }, form.get());
  EXPECT_EQ(written, (std::vector<TComponent*>{a, c, b}));
}

// A control leaving its parent takes out only itself, wherever it stands.
TEST(ComponentControl, RemovingAControlKeepsTheOthersInOrder) {
  auto form = component::MakeOwned<TTestForm>();
  auto* panel = component::Create<TTestPanel>(form.get());
  panel->SetParent(form.get());
  std::vector<TTestLabel*> labels;
  for (const char* n : {"L1", "L2", "L3", "L4", "L5"}) {
    labels.push_back(component::Create<TTestLabel>(form.get()));
    labels.back()->SetName(n);
    labels.back()->SetParent(panel);
  }
  // Three ways out of the panel: to another parent, by being freed, and to no parent at all. L3,
  // L5 and L1 go, which leaves L2 and L4 in their old order.
  labels[2]->SetParent(form.get());
  labels[4]->Free();
  labels[0]->SetParent(nullptr);
  EXPECT_EQ(panel->ControlList(), (std::vector<TControl*>{labels[1], labels[3]}));
  // A control that comes back joins at the end, not at its former place.
  labels[0]->SetParent(panel);
  EXPECT_EQ(panel->ControlList(), (std::vector<TControl*>{labels[1], labels[3], labels[0]}));
  labels[2]->SetParent(panel);
  labels[1]->SetParent(panel);  // already there: stays where it is
  EXPECT_EQ(panel->ControlList(), (std::vector<TControl*>{labels[1], labels[3], labels[0], labels[2]}));
  // Freeing the panel frees its controls (the form owns them) and leaves nothing behind.
  auto watcher = component::MakeOwned<TTestLabel>();
  watcher->SetLink(labels[3]);
  panel->Free();
  EXPECT_EQ(watcher->Link(), nullptr);
  EXPECT_EQ(form->ControlList(), std::vector<TControl*>{});
  // The form owned the panel and the labels, so its component list must empty as well. L3 was
  // moved back into the panel before, so it goes with the others.
  EXPECT_EQ(form->ComponentCount(), 0);
}

TEST(ComponentControl, BoundsGoThroughTheVirtualSetBounds) {
  auto label = component::MakeOwned<TTestLabel>();
  RecordingView view;
  label->SetView(&view);
  label->SetLeft(5);
  label->SetWidth(20);
  // The rectangle holds left, top, right and bottom, so this is width 11 - 1 = 10 and height 22 -
  // 2 = 20, the same bounds as the SetBounds call below.
  label->SetBoundsRect({1, 2, 11, 22});
  // Each of the three setters ends in one call of the virtual SetBounds, so a class overriding
  // that method sees every one of these changes.
  EXPECT_EQ(label->BoundsCalls, 3);
  EXPECT_EQ(label->BoundsRect(), (TRect{1, 2, 11, 22}));
  EXPECT_EQ(view.bounds, 2 + 1);
  label->SetBounds(1, 2, 10, 20);  // unchanged: no view update
  EXPECT_EQ(view.bounds, 3);
  // A negative width is held at zero instead of being stored or refused.
  label->SetWidth(-4);
  EXPECT_EQ(label->Width(), 0);
  // The view was declared after the label and would be destroyed before it at the end of the test.
  // Freeing the label here lets it report to a view that still exists.
  label.reset();
  EXPECT_TRUE(view.destroyed);
}

TEST(ComponentControl, CoordinatesAddUpTheParents) {
  auto form = component::MakeOwned<TTestForm>();
  form->SetBounds(100, 50, 400, 300);
  auto* panel = component::Create<TTestPanel>(form.get());
  panel->SetParent(form.get());
  panel->SetBounds(10, 20, 100, 100);
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetParent(panel);
  label->SetBounds(3, 4, 10, 10);
  // Each level adds its own left and top to the point: 100 + 10 + 3 + 1 = 114 across and 50 + 20 +
  // 4 + 1 = 75 down. ScreenToClient subtracts the same offsets.
  EXPECT_EQ(label->ClientToScreen({1, 1}), (TPoint{114, 75}));
  EXPECT_EQ(label->ScreenToClient({114, 75}), (TPoint{1, 1}));
}

TEST(ComponentControl, ParentFontAndColourFollowTheParentUntilSetOwnValues) {
  auto form = component::MakeOwned<TTestForm>();
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetParent(form.get());
  form->Font()->SetName("Arial");
  EXPECT_EQ(label->Font()->Name(), "Arial");
  EXPECT_TRUE(label->ParentFont());
  // Changing the label's own font cuts it off from the parent. It keeps the name Arial it had
  // taken over, so the later change to Courier passes it by.
  label->Font()->SetSize(12);
  EXPECT_FALSE(label->ParentFont());
  form->Font()->SetName("Courier");
  EXPECT_EQ(label->Font()->Name(), "Arial");
  label->SetParentFont(true);
  EXPECT_EQ(label->Font()->Name(), "Courier");
  // Following the parent again takes over the whole font, so the label's own size 12 gives way to
  // the form's 8.
  EXPECT_EQ(label->Font()->Size(), 8);
}

TEST(ComponentControl, FontSizeAndHeight) {
  TFont f;
  // A negative height goes with a size in points, at 96 pixels per inch: 8 * 96 / 72 = 10.67
  // becomes -11, and 10 points give 13.33, so -13. Going back, 13 * 72 / 96 = 9.75 rounds to 10,
  // so sizes survive the round trip.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(10);
  EXPECT_EQ(f.Height(), -13);
  EXPECT_EQ(f.Size(), 10);
}

TEST(ComponentControl, DataModulesAreGlobalComponents) {
  auto dm = component::MakeOwned<TTestDataModule>();
  dm->SetName("Daten");
  EXPECT_EQ(FindGlobalComponent("DATEN"), dm.get());
  // Destroying the module must also take it out of the global lookup, or the next search would
  // return a dangling pointer.
  dm.reset();
  EXPECT_EQ(FindGlobalComponent("Daten"), nullptr);
}

TEST(ComponentControl, FormsAreFoundBeforeDataModulesOfTheSameName) {
  auto form = component::MakeOwned<TForm>();
  form->SetName("HOST");
  auto* label = component::Create<TTestLabel>(form.get());
  label->SetName("Label1");
  label->SetParent(form.get());
  // A form is a root other roots refer to ("Host.Label1").
  EXPECT_EQ(FindNestedComponent(FindGlobalComponent("Host"), "Label1"), label);
  auto dm = component::MakeOwned<TTestDataModule>();
  dm->SetName("Host");
  // Both answer to the name, as letter case is ignored, and the form wins. The data module only
  // shows once the form is embedded or gone.
  EXPECT_EQ(FindFormOrDatamodule("Host"), form.get());
  // An embedded form is no root of its own.
  form->SetStateFlag(csInline, true);
  EXPECT_EQ(FindFormOrDatamodule("Host"), dm.get());
  form->SetStateFlag(csInline, false);
  form.reset();
  EXPECT_EQ(FindFormOrDatamodule("host"), dm.get());
  dm.reset();
  EXPECT_EQ(FindFormOrDatamodule("Host"), nullptr);
  EXPECT_EQ(FindFormOrDatamodule(""), nullptr);
}

// A control that adds its own handling around the events.
class TKeyCountingLabel : public TTestLabel {
public:
  using TTestLabel::TTestLabel;
  int downs = 0;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override {
    ++downs;
    TTestLabel::MouseDown(button, shift, x, y);
  }
  void KeyDown(int& key, TShiftState shift) override {
    // The base class runs the event handler first, so the handler sees the key before the control
    // swallows it. The other way round the log would end in "key 0" instead of "key 65".
    TTestLabel::KeyDown(key, shift);
    if (key == 'A') key = 0;  // swallowed by the control itself
  }
};

TEST(ComponentControl, MouseAndKeyInputFiresTheEvents) {
  auto form = component::MakeOwned<TForm>();
  auto* label = component::Create<TKeyCountingLabel>(form.get());
  std::vector<std::string> calls;
  label->OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState s, int x, int y) {
    EXPECT_EQ(sender, label);
    calls.push_back("down " + std::to_string(static_cast<int>(b)) + (s.Contains(ssShift) ? " shift " : " ") +
                    std::to_string(x) + "," + std::to_string(y));
  };
  label->OnMouseMove = [&](TObject*, TShiftState s, int x, int y) {
    calls.push_back(std::string("move") + (s.Contains(ssLeft) ? " left " : " ") + std::to_string(x) + "," +
                    std::to_string(y));
  };
  label->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
    calls.push_back("up " + std::to_string(static_cast<int>(b)));
  };
  label->OnKeyDown = [&](TObject*, int& key, TShiftState s) {
    // Logged before the key is changed, hence 66 for 'B' in the expected calls although the caller
    // gets 'C' back.
    calls.push_back("key " + std::to_string(key) + (s.Contains(ssCtrl) ? " ctrl" : ""));
    if (key == 'B') key = 'C';
  };
  label->MouseDown(mbRight, TShiftState{ssShift, ssRight}, 3, 4);
  label->MouseMove(TShiftState{ssLeft}, 5, 6);
  label->MouseUp(mbMiddle, {}, 5, 6);
  int key = 'B';
  label->KeyDown(key, TShiftState{ssCtrl});
  EXPECT_EQ(key, 'C');  // the handler's change reaches the caller
  key = 'A';
  label->KeyDown(key, {});
  EXPECT_EQ(key, 0);
  EXPECT_EQ(label->downs, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"down 1 shift 3,4", "move left 5,6", "up 2", "key 66 ctrl", "key 65"}));
  // Without handlers nothing happens.
  auto* plain = component::Create<TTestLabel>(form.get());
  plain->MouseDown(mbLeft, {}, 0, 0);
  key = 'Q';
  plain->KeyDown(key, {});
  EXPECT_EQ(key, 'Q');
}

TEST(ComponentControl, ColourNames) {
  EXPECT_EQ(ColorToString(clBtnFace), "clBtnFace");
  // A colour without a name is written as a dollar sign and eight hexadecimal digits, padded with
  // zeros.
  EXPECT_EQ(ColorToString(0x123456), "$00123456");
  EXPECT_EQ(StringToColor("clred"), clRed);
  // Red is the lowest byte and green the one above it, so $00FF00 is lime. The decimal form below
  // is the signed 32-bit reading of $8000000F, a system colour.
  EXPECT_EQ(StringToColor("$00FF00"), clLime);
  EXPECT_EQ(StringToColor("-2147483633"), clBtnFace);
  EXPECT_THROW(StringToColor("rot"), EConvertError);
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
  // A system colour is resolved to a real one, here white, while clRed passes through unchanged.
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
}

}  // namespace

TEST(ComponentControl, DragOverAndDropReachTheHandlersWithSourceAndPoint) {
  auto form = component::MakeOwned<TTestForm>();
  auto* panel = component::Create<TTestPanel>(form.get());
  auto* source = component::Create<TTestLabel>(form.get());
  source->SetName("DatafieldListbox");
  // No handler: the drag is refused and a drop does nothing.
  EXPECT_FALSE(panel->DoDragOver(source, 1, 2, TDragState::dsDragEnter));
  panel->DoDragDrop(source, 1, 2);
  std::vector<std::string> log;
  panel->OnDragOver = [&](TObject* sender, TObject* src, int x, int y, TDragState state, bool& accept) {
    EXPECT_EQ(sender, panel);
    // Both drag sources in this test are components, which the cast relies on. The answer depends
    // on the name, so the label is accepted and the form refused.
    accept = static_cast<TComponent*>(src)->Name() == "DatafieldListbox";
    log.push_back("over " + std::to_string(x) + "," + std::to_string(y) + " " +
                  std::to_string(static_cast<int>(state)));
  };
  panel->OnDragDrop = [&](TObject*, TObject* src, int x, int y) {
    log.push_back("drop " + static_cast<TComponent*>(src)->Name() + " " + std::to_string(x) + "," +
                  std::to_string(y));
  };
  EXPECT_TRUE(panel->DoDragOver(source, 5, 7, TDragState::dsDragMove));
  EXPECT_FALSE(panel->DoDragOver(form.get(), 5, 7, TDragState::dsDragMove));
  panel->DoDragDrop(source, 5, 7);
  // The refused drag was still put to the handler, so "over" appears twice. The calls made before
  // the handlers were set left no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"over 5,7 2", "over 5,7 2", "drop DatafieldListbox 5,7"}));
}
