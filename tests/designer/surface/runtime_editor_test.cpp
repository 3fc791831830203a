// The editor without a screen: layout, text and font commands under the lock
// flags, grouping, keys, the catcher's clicks and rubber band, undo levels,
// copy, cut and paste.
#include <gtest/gtest.h>

#include "designer/stream/designer_hooks.h"
#include "designer/stream/property_access.h"
#include "platform/component/graphics.h"
#include "platform/gui/keys.h"
#include "report/br_graphic_controls.h"
#include "tests/designer/support/designer_host.h"

namespace {

using designertest::THost;

// A position without the size. The defaulted comparison lets whole vectors of positions be
// compared in one expectation.
struct Pos {
  int left, top;
  friend bool operator==(const Pos&, const Pos&) = default;
};

// Gives each test a fresh host with form, report and editor, and one band holding three elements
// of different sizes. The tests drive the editor or its selection frame directly and then read
// back bounds, selection, undo count or clipboard text, so no window is needed. Elements are
// reached through the pointers a, b and c, or by name once a command may have replaced or freed
// them.
class Editor : public ::testing::Test {
protected:
  // The sizes and positions all differ, so left, right and centre alignment give different
  // results. The right edges are at 60, 130 and 260, the bottoms at 30, 70 and 80.
  void SetUp() override {
    band = h.Band<TBRBand>("Detail", 600);
    a = Element("A", 10, 10, 50, 20);
    b = Element("B", 100, 40, 30, 30);
    c = Element("C", 200, 70, 60, 10);
  }
  // The form is the owner, which is what makes the element reachable through FindComponent; the
  // parent only decides where it sits. Without a parent argument it goes onto the band.
  TTestElement* Element(const std::string& name, int left, int top, int width, int height,
                        TWinControl* parent = nullptr) {
    auto* e = component::Create<TTestElement>(h.form.get());
    e->SetName(name);
    e->SetParent(parent ? parent : band);
    e->SetBounds(left, top, width, height);
    return e;
  }
  // The order of the list matters: the first control is the reference for the alignment commands.
  // SelectComponent adds to a selection in the same container, so the old one is dropped first.
  void Select(std::initializer_list<TControl*> controls) {
    h.editor->DeselectAll();
    for (TControl* control : controls) h.editor->SelectComponent(control);
  }
  // Looks the elements up by name instead of using a, b and c, so it also works after an undo. A
  // missing element gives {-1, -1} and fails the comparison without a null access.
  std::vector<Pos> Positions() const {
    std::vector<Pos> p;
    for (const char* name : {"A", "B", "C"}) {
      auto* e = static_cast<TControl*>(h.form->FindComponent(name));
      p.push_back(e ? Pos{e->Left(), e->Top()} : Pos{-1, -1});
    }
    return p;
  }
  // The cast is unchecked, so this is for names of controls only. Components that are no controls,
  // such as the database in the paste test, are looked up on the form directly.
  TControl* Find(const std::string& name) const { return static_cast<TControl*>(h.form->FindComponent(name)); }
  // Keeps the order of selection, which the group and rubber band tests compare.
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < h.editor->SelectedCount(); ++i) names.push_back(h.editor->SelectedItem(i)->Name());
    return names;
  }

  THost h;
  TBRBand* band = nullptr;
  // Plain pointers to elements owned by the form. They must not be used once a cut, a delete key
  // or the freeing of the band has removed the element.
  TTestElement *a = nullptr, *b = nullptr, *c = nullptr;
};

// The first selected element, A, stays and gives the edge or centre. Right edges: A ends at 60, so
// B goes to 60 - 30 = 30 and C to 60 - 60 = 0. Horizontal centres: A's is 35, so B goes to 20 and
// C to 5. Spacing distributes the left edges, not the gaps: between 10 and 200 the middle one goes
// to 105.
TEST_F(Editor, LayoutCommandsMoveTheOthersAfterTheFirst) {
  using Cmd = void (TRuntimeComponentEditor::*)();
  struct Case {
    const char* name;
    Cmd command;
    std::vector<Pos> expected;
  };
  const Case cases[] = {
      {"AlignLeftEdges", &TRuntimeComponentEditor::AlignLeftEdges, {{10, 10}, {10, 40}, {10, 70}}},
      {"AlignRightEdges", &TRuntimeComponentEditor::AlignRightEdges, {{10, 10}, {30, 40}, {0, 70}}},
      {"AlignTopEdges", &TRuntimeComponentEditor::AlignTopEdges, {{10, 10}, {100, 10}, {200, 10}}},
      {"AlignBottomEdges", &TRuntimeComponentEditor::AlignBottomEdges, {{10, 10}, {100, 0}, {200, 20}}},
      {"AlignHorizontalCenters", &TRuntimeComponentEditor::AlignHorizontalCenters, {{10, 10}, {20, 40}, {5, 70}}},
      {"AlignVerticalCenters", &TRuntimeComponentEditor::AlignVerticalCenters, {{10, 10}, {100, 5}, {200, 15}}},
      {"SpaceHorizontally", &TRuntimeComponentEditor::SpaceHorizontally, {{10, 10}, {105, 40}, {200, 70}}},
      {"SpaceVertically", &TRuntimeComponentEditor::SpaceVertically, {{10, 10}, {100, 40}, {200, 70}}},
  };
  h.editor->SetUndoEnabled(true);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share the three elements, so the bounds are put back before each command. This
    // goes past the frame and takes no undo level.
    a->SetBounds(10, 10, 50, 20);
    b->SetBounds(100, 40, 30, 30);
    c->SetBounds(200, 70, 60, 10);
    Select({a, b, c});
    const int before = h.editor->UndoCount();
    (h.editor->*k.command)();
    EXPECT_EQ(Positions(), k.expected);
    // The undo list holds three levels, so the count runs 1, 2, 3 and then stays at 3.
    // SpaceVertically takes a snapshot too, although the tops 10, 40 and 70 are already even.
    EXPECT_EQ(h.editor->UndoCount(), std::min(before + 1, 3));  // one snapshot per command
    EXPECT_TRUE(h.editor->Modified());
    // The frame encloses the selection again.
    EXPECT_EQ(h.editor->Frame()->Left(), std::min({a->Left(), b->Left(), c->Left()}) - 2);
  }
}

TEST_F(Editor, LockedElementsAndTooFewElements) {
  // The lock sits in the editor's add-on values, not in the element. B keeps its place while C is
  // still aligned with A; one locked element does not stop the command for the others.
  h.editor->Addons()->SetBoolValue(b, "BlockMove", true);
  Select({a, b, c});
  h.editor->AlignLeftEdges();
  EXPECT_EQ(Positions(), (std::vector<Pos>{{10, 10}, {100, 40}, {10, 70}}));
  // Spacing three selected right to left: the first selected goes to the smallest Left.
  h.editor->Addons()->SetBoolValue(b, "BlockMove", false);
  // The alignment above moved C to 10, so it needs its old left edge for a span from 10 to 200.
  c->SetLeft(200);
  Select({c, b, a});
  h.editor->SpaceHorizontally();
  // The even positions 10, 105 and 200 are handed out in the order of selection: C gets 10, B 105
  // and A 200.
  EXPECT_EQ(Positions(), (std::vector<Pos>{{200, 10}, {105, 40}, {10, 70}}));
  // One element: alignment and spacing change nothing and take no snapshot.
  h.editor->MarkModified(false);
  // Undo has to be on here, or a count of 0 would not show that the commands skipped the snapshot.
  h.editor->SetUndoEnabled(true);
  Select({a});
  for (auto command : {&TRuntimeComponentEditor::AlignLeftEdges, &TRuntimeComponentEditor::AlignBottomEdges,
                       &TRuntimeComponentEditor::SpaceVertically})
    (h.editor->*command)();
  EXPECT_EQ(h.editor->UndoCount(), 0);
  EXPECT_FALSE(h.editor->Modified());
}

TEST_F(Editor, CentringMovesTheFrameInTheParent) {
  h.editor->SetUndoEnabled(true);
  Select({a});
  h.editor->CenterHorizontallyInParent();
  // The frame is 5 larger than the element in each direction: 2 before it and 3 after it.
  const int frameWidth = 50 + 5;
  // It is the frame that gets centred, and the element lies 2 inside it. The half is rounded, in
  // the default mode to the even neighbour: a free width of 545 gives 272.5 and so 272, which puts
  // the element at 274.
  EXPECT_EQ(a->Left(), static_cast<int>(std::nearbyint((band->Width() - frameWidth) / 2.0)) + 2);
  EXPECT_EQ(a->Top(), 10);
  EXPECT_EQ(h.editor->UndoCount(), 1);  // the frame's move inside the command takes none of its own
  h.editor->CenterVerticallyInParent();
  // Vertically both halves are cut down separately: the frame height of 25 gives 12. In a band 200
  // high the element would go to 100 - 12 + 2 = 90.
  EXPECT_EQ(a->Top(), band->Height() / 2 - (20 + 5) / 2 + 2);
  EXPECT_EQ(h.editor->UndoCount(), 2);
  // A locked element keeps the frame where it is.
  h.editor->Addons()->SetBoolValue(a, "BlockMove", true);
  // Setting the position directly is not subject to the lock, which applies to changes through the
  // frame. The frame does not take part in this change, so RefreshFrame has to put it around the
  // element again.
  a->SetTop(0);
  h.editor->RefreshFrame();
  h.editor->CenterVerticallyInParent();
  EXPECT_EQ(a->Top(), 0);
  // A refused move leaves this flag set; a later change that is accepted clears it.
  EXPECT_TRUE(h.editor->Frame()->Locked);
}

TEST_F(Editor, TheFirstUndoOfACommandRestoresTheStateBeforeIt) {
  h.editor->SetUndoEnabled(true);
  // Both add-on values are set before the command, so its snapshot has to contain them for the
  // checks after the undo to hold.
  h.editor->Addons()->SetIntValue(b, "GroupID", 7);
  h.editor->Addons()->SetBoolValue(c, "BlockResize", true);
  Select({a, b, c});
  h.editor->AlignTopEdges();
  h.editor->Undo();
  EXPECT_EQ(Positions(), (std::vector<Pos>{{10, 10}, {100, 40}, {200, 70}}));
  // The snapshot held the add-ons too.
  EXPECT_EQ(h.editor->Addons()->GetIntValue(Find("B"), "GroupID"), 7);
  EXPECT_TRUE(h.editor->IsAddonFlagSet(Find("C"), "BlockResize"));
  // GroupSelection was not called here, so the 7 comes from the group number stored for B. The
  // counter has to cover restored numbers, because new groups take theirs from it.
  EXPECT_EQ(h.editor->GroupCounter, 7);
  EXPECT_TRUE(h.editor->Modified());
  // An undo ends without a selection. Code that goes on afterwards has to select again, by a fresh
  // lookup.
  EXPECT_EQ(h.editor->SelectedCount(), 0);
}

// Four moves take A from 10 to 20, 30, 40 and 50, each with a snapshot of the state before it: 10,
// 20, 30 and 40. Only three are kept, so the 10 is dropped and three undos lead to 40, 30 and 20.
TEST_F(Editor, UndoKeepsTheNewestLevels) {
  h.editor->SetUndoEnabled(true);
  Select({a});
  TRuntimeComponentMover* frame = h.editor->Frame();
  // Moving the frame moves the selected element by the same distance and takes one undo level per
  // change.
  for (int change = 1; change <= 4; ++change) frame->SetBounds(frame->Left() + 10, frame->Top(), frame->Width(), frame->Height());
  EXPECT_EQ(Find("A")->Left(), 50);
  EXPECT_EQ(h.editor->UndoCount(), 3);
  for (int i = 0; i < 3; ++i) h.editor->Undo();
  EXPECT_EQ(Find("A")->Left(), 20);  // before the second change
  EXPECT_EQ(h.editor->UndoCount(), 0);
  h.editor->Undo();  // nothing left
  EXPECT_EQ(Find("A")->Left(), 20);
  // Without undo, or without editing, nothing happens.
  Select({Find("A")});
  // The frame is fetched from the editor again after the undos instead of relying on the earlier
  // pointer.
  frame = h.editor->Frame();
  // Leaves exactly one undo level, 20 before 30. The two refused undos below must not use it up,
  // as the last one still needs it.
  frame->SetBounds(frame->Left() + 10, frame->Top(), frame->Width(), frame->Height());
  h.editor->SetEditingEnabled(false);
  h.editor->Undo();
  EXPECT_EQ(Find("A")->Left(), 30);
  h.editor->SetEditingEnabled(true);
  h.editor->SetUndoEnabled(false);
  h.editor->Undo();
  EXPECT_EQ(Find("A")->Left(), 30);
  h.editor->SetUndoEnabled(true);
  h.editor->Undo();
  EXPECT_EQ(Find("A")->Left(), 20);
}

// L1 is free, L2 is locked by BlockEdit and the shape has no font. One selection thus shows that a
// command reaches the first, passes over the second and finds a substitute for the third.
TEST_F(Editor, TextAlignmentAndFontCommandsSkipElementsLockedForEditing) {
  auto* l1 = h.Element<TBRLabel>(band, "L1", 10, 300);
  auto* l2 = h.Element<TBRLabel>(band, "L2", 10, 400);
  auto* shape = h.Element<TBRShape>(band, "S1", 10, 500);
  l1->Font()->SetStyle(TFontStyles{TFontStyle::fsBold, TFontStyle::fsItalic});
  l2->Font()->SetStyle(TFontStyles{TFontStyle::fsItalic});
  h.editor->Addons()->SetBoolValue(l2, "BlockEdit", true);
  Select({l1, l2, shape});
  h.editor->AlignTextCenter();
  EXPECT_EQ(l1->Alignment(), TAlignment::taCenter);
  EXPECT_EQ(l2->Alignment(), TAlignment::taLeftJustify);
  EXPECT_FALSE(h.editor->Modified());  // the engine marks text alignment itself
  // The arguments stand for bold, underline and italic: 1 sets the style, -1 removes it and 0
  // leaves it alone. Bold and italic become bold alone here, and the next call adds underline
  // without touching bold.
  h.editor->ChangeFontStyle(1, 0, -1);
  EXPECT_EQ(l1->Font()->Style(), TFontStyles{TFontStyle::fsBold});
  EXPECT_EQ(l2->Font()->Style(), TFontStyles{TFontStyle::fsItalic});
  h.editor->ChangeFontStyle(0, 1, 0);
  EXPECT_EQ(l1->Font()->Style(), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline}));
  h.editor->ChangeFontName("Courier New");
  h.editor->ChangeFontSize(14);
  h.editor->ChangeColor(clRed);
  EXPECT_EQ(l1->Font()->Name(), "Courier New");
  EXPECT_EQ(l1->Font()->Size(), 14);
  EXPECT_EQ(l1->Font()->Color(), clRed);
  EXPECT_EQ(shape->Pen().Color(), clRed);  // no font: its pen
  EXPECT_NE(l2->Font()->Name(), "Courier New");
  EXPECT_TRUE(h.editor->Modified());
  // Without selection the report's font.
  h.editor->DeselectAll();
  h.editor->ChangeFontSize(12);
  EXPECT_EQ(h.report->Font()->Size(), 12);
  // Nothing while editing is off.
  h.editor->SetEditingEnabled(false);
  h.editor->ChangeFontSize(20);
  // The size is still the 12 set before editing was switched off, so the call with 20 did not
  // reach the report's font either.
  EXPECT_EQ(h.report->Font()->Size(), 12);
}

TEST_F(Editor, GroupsSelectTogether) {
  Select({a, c});
  h.editor->GroupSelection();
  EXPECT_EQ(h.editor->GroupCounter, 1);
  EXPECT_EQ(h.editor->Addons()->GetIntValue(a, "GroupID"), 1);
  EXPECT_EQ(h.editor->Addons()->GetIntValue(c, "GroupID"), 1);
  h.editor->DeselectAll();
  h.editor->SelectComponent(c);
  // The element asked for comes first and the rest of its group follows. C thus becomes the
  // reference for a later alignment, although A was selected first when the group was made.
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"C", "A"}));
  // A hand-edited group number that is no number reads as no group.
  h.editor->Addons()->SetValue(b, "GroupID", "zwei");
  h.editor->DeselectAll();
  EXPECT_NO_THROW(h.editor->SelectComponent(b));
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"B"}));
}

TEST_F(Editor, KeysOfTheEditor) {
  struct Case {
    int key;
    TShiftState shift;
    bool deletes;
    bool copies;
    bool pastes;
  };
  // Delete works with or without the modifiers listed, while the letters need Ctrl. With Insert,
  // Ctrl copies and Shift pastes; when both are held, Ctrl decides and the key copies.
  const Case cases[] = {
      {gui::VK_DELETE, {}, true, false, false},
      {gui::VK_DELETE, {ssCtrl}, true, false, false},
      {gui::VK_DELETE, {ssShift}, true, false, false},
      {'C', {ssCtrl}, false, true, false},
      {'C', {}, false, false, false},
      {gui::VK_INSERT, {ssCtrl}, false, true, false},
      {'X', {ssCtrl}, true, true, false},
      {'V', {ssCtrl}, false, false, true},
      {gui::VK_INSERT, {ssShift}, false, false, true},
      {gui::VK_INSERT, {ssShift, ssCtrl}, false, true, false},
  };
  std::vector<TObject*> senders;
  // The handler is called for keys without an effect too, such as a plain C, and the frame is the
  // sender. Ten cases therefore give ten entries.
  h.editor->OnKeyDown = [&](TObject* sender, int&, TShiftState) { senders.push_back(sender); };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(n);
    // The elements of cases that do not delete stay on the form, so each case needs a name of its
    // own: K0, K1 and so on.
    auto* e = Element("K" + std::to_string(n++), 10, 100, 20, 20);
    const std::string pasteText = "object P: TTestElement\r\n  Left = 1\r\n  Top = 1\r\nend\r\n";
    // The clipboard starts each case with a known text. It serves as the source for the paste
    // keys, and since it does not begin with the name of K's element, a match further down proves
    // a copy.
    designer::SetClipboardText(pasteText);
    Select({e});
    const int owned = h.form->ComponentCount();
    const std::string name = e->Name();  // the delete keys free the element
    // KeyDown gets a local copy because the table is const and the key is handed on by reference
    // to the OnKeyDown handler.
    int key = k.key;
    h.editor->Frame()->KeyDown(key, k.shift);
    EXPECT_EQ(h.form->FindComponent(name) == nullptr, k.deletes);
    const std::string clip = designer::ClipboardText();
    EXPECT_EQ(clip.starts_with("object " + name + ": TTestElement"), k.copies) << clip;
    // Counts the effect on the form: Ctrl+X leaves one component fewer, Ctrl+V one more, and a
    // copy changes nothing.
    EXPECT_EQ(h.form->ComponentCount(), owned - (k.deletes ? 1 : 0) + (k.pastes ? 1 : 0));
    if (k.pastes) {
      // The pasted element is selected, with a name of its own.
      ASSERT_EQ(h.editor->SelectedCount(), 1);
      EXPECT_EQ(h.editor->SelectedItem(0)->Left(), 1);
      // Removes the pasted element so that the name P is free again for the next case that pastes.
      h.editor->SelectedItem(0)->Free();
    }
  }
  EXPECT_EQ(senders.size(), std::size(cases));
  for (TObject* sender : senders) EXPECT_EQ(sender, h.editor->Frame());
}

TEST_F(Editor, CopiedElementsPasteUnderTheirNameOrNone) {
  auto* inner = h.Band<TBRBand>("Footer", 200);
  auto* onFooter = Element("D", 10, 10, 20, 20, inner);
  // Set on the nested element to show two things: the flag does not get into the copied text, and
  // the element still has it afterwards.
  h.editor->Addons()->SetBoolValue(onFooter, "BlockEdit", true);
  Select({inner});
  h.editor->CopySelection();
  const std::string copied = designer::ClipboardText();
  // The band with its element; no add-on values.
  EXPECT_NE(copied.find("object Footer: TBRBand"), std::string::npos) << copied;
  // The two leading spaces belong to the check: D has to be written as a child of the band, not as
  // an object beside it.
  EXPECT_NE(copied.find("  object D: TTestElement"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("BlockEdit"), std::string::npos);
  EXPECT_EQ(onFooter->Owner(), h.form.get());  // handed back after writing
  EXPECT_TRUE(h.editor->IsAddonFlagSet(onFooter, "BlockEdit"));
  // Pasted onto the report (nothing selected): both names are taken, so both come unnamed.
  h.editor->DeselectAll();
  const int count = h.form->ComponentCount();
  h.editor->PasteComponents();
  // One paste adds two components, the band and its element. Only the band is expected as the
  // first selected item; the child is reached through it.
  ASSERT_EQ(h.form->ComponentCount(), count + 2);
  TControl* pasted = h.editor->SelectedItem(0);
  ASSERT_NE(pasted, nullptr);
  EXPECT_TRUE(pasted->Is<TBRBand>());
  EXPECT_EQ(pasted->Name(), "");
  EXPECT_EQ(pasted->Parent(), h.report);
  EXPECT_EQ(pasted->Owner(), h.form.get());
  ASSERT_EQ(static_cast<TWinControl*>(pasted)->ControlCount(), 1);
  TControl* child = static_cast<TWinControl*>(pasted)->Controls(0);
  EXPECT_EQ(child->Owner(), h.form.get());
  EXPECT_EQ(child->Name(), "");
  // Cut: copied and gone.
  Select({a});
  // After the cut the pointer a is no longer valid, so the checks below go by name. With the name
  // gone from the form, the paste can bring the element back as A.
  h.editor->Cut();
  EXPECT_EQ(Find("A"), nullptr);
  EXPECT_TRUE(designer::ClipboardText().starts_with("object A: TTestElement"));
  h.editor->PasteComponents();
  EXPECT_NE(Find("A"), nullptr);  // the name is free again
}

TEST_F(Editor, PastedElementsStayInsideTheirParent) {
  Select({b});  // pasting goes to B's band
  struct Case {
    int top, height;
    int expectedTop;
  };
  const int bandHeight = band->Height();
  // The expected tops follow from the band's height. With a band 200 high, an element at 600 with
  // height 20 ends up at 200 - 20 = 180. One of height 250 would end up at -50 and is placed at 0
  // instead.
  const Case cases[] = {
      {5, 20, 5},                                  // fits
      {bandHeight + 2, 20, bandHeight + 2},        // below by less than 3: kept
      {bandHeight + 400, 20, bandHeight - 20},     // far below: bottom on the band's bottom
      {bandHeight + 400, bandHeight + 50, 0},      // taller than the band: at the top
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.top);
    designer::SetClipboardText("object Z: TTestElement\r\n  Left = 3\r\n  Top = " + std::to_string(k.top) +
                               "\r\n  Width = 30\r\n  Height = " + std::to_string(k.height) + "\r\nend\r\n");
    // The previous round selected and then freed Z, so B has to be selected again to make its band
    // the target of the paste.
    Select({b});
    h.editor->PasteComponents();
    ASSERT_EQ(h.editor->SelectedCount(), 1);
    TControl* z = h.editor->SelectedItem(0);
    EXPECT_EQ(z->Parent(), band);
    EXPECT_EQ(z->Top(), k.expectedTop);
    z->Free();
  }
}

TEST_F(Editor, PasteCreatesOnlyBandsAndPrintables) {
  const int count = h.form->ComponentCount();
  // With undo on, the count of 0 further down shows that a text that is turned away does not even
  // take a snapshot.
  h.editor->SetUndoEnabled(true);
  // Not a definition text: nothing at all.
  designer::SetClipboardText("Object A: TTestElement\r\nend\r\n");
  // The keyword has to be written in lower case: "Object" is not accepted as the start of a
  // definition.
  h.editor->PasteComponents();
  designer::SetClipboardText("hallo");
  h.editor->PasteComponents();
  EXPECT_EQ(h.form->ComponentCount(), count);
  EXPECT_EQ(h.editor->UndoCount(), 0);
  // A foreign object (a database that would open a file) is never created,
  // nor one nested in a band; the elements around them are pasted.
  designer::SetClipboardText(
      "object Db: TGDataBase\r\n  Connected = True\r\n  LocalFileName = '/nowhere/x.gdb'\r\nend\r\n"
      "object Q1: TTestElement\r\n  Left = 2\r\nend\r\n"
      "object Band9: TBRBand\r\n"
      "  object Inner: TGTransaction\r\n    Active = True\r\n  end\r\n"
      "  object Q2: TTestElement\r\n  end\r\n"
      "end\r\n");
  h.editor->PasteComponents();
  EXPECT_NE(Find("Q1"), nullptr);
  EXPECT_NE(h.form->FindComponent("Band9"), nullptr);
  EXPECT_NE(Find("Q2"), nullptr);
  EXPECT_EQ(h.form->FindComponent("Db"), nullptr);
  EXPECT_EQ(h.form->FindComponent("Inner"), nullptr);
  // Goes through the whole component list because a lookup by name would miss an object that was
  // created but left unnamed.
  for (TComponent* component : h.form->ComponentList())
    EXPECT_FALSE(component->ClassName() == "TGDataBase" || component->ClassName() == "TGTransaction");
  // An unknown class raises; what came before it stays.
  designer::SetClipboardText("object Q3: TTestElement\r\nend\r\nobject Q4: TNoSuchElement\r\nend\r\n");
  // Two refusals have to be kept apart: a known class that is neither band nor printable is
  // skipped silently, while a class that is not known raises. The paste is not rolled back then,
  // so Q3 stays.
  EXPECT_THROW(h.editor->PasteComponents(), EClassNotFound);
  EXPECT_NE(Find("Q3"), nullptr);
  EXPECT_EQ(h.form->FindComponent("Q4"), nullptr);
}

TEST_F(Editor, CatcherClicks) {
  std::vector<std::string> events;
  auto name = [](TObject* o) { return o ? static_cast<TComponent*>(o)->Name() : std::string("nil"); };
  h.editor->OnControlLeftClicked = [&](TObject* o, TMouseButton, TShiftState, int, int) { events.push_back("left " + name(o)); };
  h.editor->OnControlRightClicked = [&](TObject* o, TMouseButton, TShiftState, int, int) { events.push_back("right " + name(o)); };
  h.editor->OnControlDoubleClicked = [&](TObject* o) { events.push_back("double " + name(o)); };
  h.editor->OnSelectionChanged = [&](TObject* o) { events.push_back("selection " + name(o)); };
  bool handled = false;
  // Clears the flag and the events first, so every check sees the result of its own click only.
  auto click = [&](TControl* control, TMouseButton button, TShiftState shift, int x = 1, int y = 1) {
    handled = false;
    events.clear();
    h.editor->HandleCatcherClick(control, button, shift, x, y, handled);
  };
  click(a, mbLeft, {});
  EXPECT_TRUE(handled);
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(events, (std::vector<std::string>{"selection A"}));
  // Shift adds to the selection, while a plain click outside the frame, as on C below, replaces
  // it.
  click(b, mbLeft, {ssShift});
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "B"}));
  // Inside the frame the click is the frame's.
  click(a, mbLeft, {}, 5, 5);
  // An unhandled click is left to the frame, which can use it for dragging the selection. If the
  // click were handled here, the selection of two would shrink to A.
  EXPECT_FALSE(handled);
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "B"}));
  click(c, mbLeft, {});
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"C"}));
  // The empty surface: deselect, then the right or double click of the surface.
  click(h.report, mbRight, {});
  EXPECT_TRUE(handled);
  EXPECT_EQ(events, (std::vector<std::string>{"selection nil", "right DesignReport"}));
  click(h.report, mbLeft, {ssDouble});
  // There is no "selection nil" this time: the right click before it already emptied the
  // selection, so nothing changes.
  EXPECT_EQ(events, (std::vector<std::string>{"double DesignReport"}));
  // Forward mode: a left click is reported, not used for selection.
  h.editor->SetForwardMouseEvents(true);
  click(a, mbLeft, {});
  EXPECT_TRUE(handled);
  EXPECT_EQ(events, (std::vector<std::string>{"left A"}));
  EXPECT_EQ(h.editor->SelectedCount(), 0);
  // The frame in forward mode reports the element under the point (or the surface).
  Select({b});
  // Drops the notification from selecting B, so that only the two frame clicks are compared.
  events.clear();
  TRuntimeComponentMover* frame = h.editor->Frame();
  // The point is relative to the frame. The frame begins 2 before B, so (3, 3) lies at (1, 1)
  // inside B; the second point is far outside and falls to the report.
  frame->MouseDown(mbLeft, {}, 3, 3);
  frame->MouseDown(mbLeft, {}, frame->Width() + 400, frame->Height() + 400);
  EXPECT_EQ(events, (std::vector<std::string>{"left B", "left DesignReport"}));
}

TEST_F(Editor, RubberBandSelection) {
  std::vector<TObject*> changes;
  h.editor->OnSelectionChanged = [&](TObject* o) { changes.push_back(o); };
  h.editor->Addons()->SetIntValue(a, "GroupID", 2);
  auto* grouped = Element("G", 300, 10, 20, 20);
  h.editor->Addons()->SetIntValue(grouped, "GroupID", 2);
  // A is in group 2, so G is drawn in right after A although the rubber band did not touch it. B
  // and C follow in the given order.
  h.editor->HandleMultiSelect({a, b, c});
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "G", "B", "C"}));
  EXPECT_EQ(changes, (std::vector<TObject*>{c}));  // one notification, for the last
  changes.clear();
  h.editor->HandleMultiSelect({});
  EXPECT_EQ(h.editor->SelectedCount(), 0);
  // An empty rubber band clears the selection without a notification, unlike a click on the empty
  // surface, which reports nil.
  EXPECT_TRUE(changes.empty());
}

TEST_F(Editor, TheFrameMovesAndResizesUnderItsRules) {
  std::vector<std::string> events;
  h.editor->BeforeResize = [&](TObject* s) { events.push_back(s == h.editor->Frame() ? "before" : "?"); };
  h.editor->OnResize = [&](TObject* s) { events.push_back(s == h.editor->Frame() ? "resized" : "?"); };
  Select({a});
  TRuntimeComponentMover* frame = h.editor->Frame();
  // A covers 10 to 60 and 10 to 30; the frame adds 2 at the left and top and 3 at the right and
  // bottom. The checks further down rely on these margins.
  EXPECT_EQ(frame->BoundsRect(), (TRect{8, 8, 63, 33}));
  frame->SetBounds(frame->Left() + 10, frame->Top() + 5, frame->Width(), frame->Height());
  EXPECT_EQ(a->BoundsRect(), (TRect{20, 15, 70, 35}));
  // The element is moved once while it is marked as moving, and the mark is gone again when
  // SetBounds returns.
  EXPECT_EQ(a->MovesWhileMoving, 1);
  EXPECT_FALSE(a->CompMoverMoving());
  EXPECT_TRUE(a->AutoSize);  // a move keeps it
  EXPECT_EQ(events, (std::vector<std::string>{"before", "resized"}));
  frame->SetBounds(frame->Left(), frame->Top(), frame->Width() + 20, frame->Height());
  EXPECT_EQ(a->Width(), 70);
  EXPECT_FALSE(a->AutoSize);
  // The frame is 75 wide at this point, so the request is negative. The element stops at 10, and
  // the frame is fitted around it again at 10 + 5 = 15.
  frame->SetBounds(frame->Left(), frame->Top(), frame->Width() - 200, frame->Height() - 200);
  EXPECT_EQ(a->Width(), 10);  // the smallest size
  EXPECT_EQ(a->Height(), 10);
  EXPECT_EQ(frame->Width(), 15);

  // BlockMove refuses moves but not a resize; BlockResize the other way round.
  h.editor->Addons()->SetBoolValue(a, "BlockMove", true);
  const TRect before = a->BoundsRect();
  frame->SetBounds(frame->Left() + 5, frame->Top(), frame->Width(), frame->Height());
  EXPECT_EQ(a->BoundsRect(), before);
  EXPECT_TRUE(frame->Locked);
  EXPECT_EQ(frame->Left(), a->Left() - 2);  // snapped back
  // The left and top stay, so this counts as a resize and BlockMove lets it pass: 10 + 5 = 15. The
  // accepted change also clears Locked.
  frame->SetBounds(frame->Left(), frame->Top(), frame->Width() + 5, frame->Height());
  EXPECT_EQ(a->Width(), 15);
  EXPECT_FALSE(frame->Locked);
  h.editor->Addons()->SetBoolValue(a, "BlockMove", false);
  h.editor->Addons()->SetBoolValue(a, "BlockResize", true);
  // The same request as before, now refused: the width stays at 15 and Locked is set again.
  frame->SetBounds(frame->Left(), frame->Top(), frame->Width() + 5, frame->Height());
  EXPECT_EQ(a->Width(), 15);
  EXPECT_TRUE(frame->Locked);
  frame->SetBounds(frame->Left() + 5, frame->Top(), frame->Width(), frame->Height());
  EXPECT_EQ(a->Left(), before.Left + 5);
  // Locked refuses the z-order commands.
  frame->Locked = true;
  // Reduces the z-order to whether A is the first control of the band, which is enough to notice
  // that BringSelectionToFront moved it.
  const int index = band->ControlList().front() == a ? 0 : 1;
  h.editor->BringSelectionToFront();
  EXPECT_EQ(band->ControlList().front() == a ? 0 : 1, index);
}

// The change in the band's height is passed on to its elements by their flags: F keeps its
// distance to the bottom, 150 + 30 = 180, and S grows along, 100 + 30 = 130. A has neither flag
// set and stays.
TEST_F(Editor, ResizingABandKeepsBottomElementsAndStretchesOthers) {
  auto* fixed = Element("F", 10, 150, 20, 20);
  fixed->FixBottomPosition = true;
  auto* stretch = Element("S", 50, 10, 20, 100);
  stretch->StretchHeightWithBand = true;
  Select({band});
  // The frame lives in the container of the selected control, so for a band that is the report.
  ASSERT_EQ(h.editor->Frame()->Parent(), h.report);
  TRuntimeComponentMover* frame = h.editor->Frame();
  const int height = band->Height();
  frame->SetBounds(frame->Left(), frame->Top(), frame->Width(), frame->Height() + 30);
  EXPECT_EQ(band->Height(), height + 30);
  EXPECT_EQ(fixed->Top(), 180);
  EXPECT_EQ(stretch->Height(), 130);
  EXPECT_EQ(a->Top(), 10);
  // Shrinking by 500 would take both below zero. F stops at the top edge and S at the smallest
  // height of 10.
  frame->SetBounds(frame->Left(), frame->Top(), frame->Width(), frame->Height() - 500);
  EXPECT_EQ(fixed->Top(), 0);
  EXPECT_EQ(stretch->Height(), 10);
}

TEST_F(Editor, SelectionStaysInOneContainerAndWalksInScreenOrder) {
  auto* other = h.Band<TBRBand>("Other", 200);
  // Puts the second band clearly below the first, because the walk goes by screen position and not
  // by order of creation.
  other->SetTop(band->Top() + band->Height() + 10);
  auto* d = Element("D", 5, 5, 20, 20, other);
  Select({a, b});
  // The selection cannot span two parents: an element of another band replaces A and B instead of
  // joining them.
  h.editor->SelectComponent(d);
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"D"}));
  // Tab order: by screen position, top to bottom, then left to right; the last wraps to the first.
  Select({c});
  TRuntimeComponentMover* frame = h.editor->Frame();
  std::vector<std::string> walk;
  for (int i = 0; i < 6; ++i) {
    frame->SelectNext();
    walk.push_back(SelectedNames().front());
  }
  // The walk starts at C, the last element of Detail, so the lower band and its element come next.
  // After D it wraps around to Detail and ends at C again, which is why the step back leads to B.
  EXPECT_EQ(walk, (std::vector<std::string>{"Other", "D", "Detail", "A", "B", "C"})) << "bands first where they start higher";
  frame->SelectPrevious();
  EXPECT_EQ(SelectedNames().front(), "B");
  // Escape's way up: the element's band, then nothing.
  frame->SelectParent();
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"Detail"}));
  frame->SelectParent();
  EXPECT_EQ(h.editor->SelectedCount(), 0);
}

TEST_F(Editor, TheFramesKeys) {
  // The horizontal steps get different values so that the results tell them apart: 3 is the
  // keyboard step, 8 the grid. The vertical ones are not set, and the expected values below show 5
  // for both.
  h.editor->SetKeyboardMoveX(3);
  h.editor->SetGridSizeX(8);
  std::vector<std::string> doubleClicked;
  h.editor->OnControlDoubleClicked = [&](TObject* o) { doubleClicked.push_back(static_cast<TComponent*>(o)->Name()); };
  Select({a});
  TRuntimeComponentMover* frame = h.editor->Frame();
  auto press = [&](int key, TShiftState shift = {}) { frame->KeyDown(key, shift); };
  press(gui::VK_RIGHT);
  // Without a modifier the arrow moves by the keyboard step: 10 + 3 = 13, with the width
  // unchanged.
  EXPECT_EQ(a->BoundsRect(), (TRect{13, 10, 63, 30}));
  press(gui::VK_RIGHT, {ssShift});  // wider by the keyboard step
  EXPECT_EQ(a->BoundsRect(), (TRect{13, 10, 66, 30}));
  press(gui::VK_RIGHT, {ssShift, ssCtrl});  // moved by the grid
  // Ctrl takes precedence over Shift here: the element moves by 8 from 13 to 21 and keeps its
  // width of 53.
  EXPECT_EQ(a->BoundsRect(), (TRect{21, 10, 74, 30}));
  press(gui::VK_UP, {ssShift});  // shorter, the top stays
  EXPECT_EQ(a->BoundsRect(), (TRect{21, 10, 74, 25}));
  press(gui::VK_DOWN, {ssCtrl});
  EXPECT_EQ(a->Top(), 15);
  // A locked element does not move, but may still be resized.
  h.editor->Addons()->SetBoolValue(a, "BlockMove", true);
  press(gui::VK_LEFT);
  EXPECT_EQ(a->Left(), 21);
  // The lock concerns moving only, so Shift still narrows the element by one step, 53 - 3 = 50,
  // while the left edge stays.
  press(gui::VK_LEFT, {ssShift});
  EXPECT_EQ(a->Width(), 50);
  press(gui::VK_RETURN);
  EXPECT_EQ(doubleClicked, std::vector<std::string>{"A"});
  // Tab walks the elements in screen order and wraps; Escape goes up.
  Select({c});
  press(gui::VK_TAB);
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{"Detail"});
  press(gui::VK_TAB, {ssShift});
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{"C"});
  press(gui::VK_ESCAPE);
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{"Detail"});
  // Return needs exactly one element.
  Select({a, b});
  press(gui::VK_RETURN);
  // Still the one entry from before: with two elements selected there is no single sender to
  // report.
  EXPECT_EQ(doubleClicked.size(), 1u);
}

TEST_F(Editor, TheFrameIsNoReportControl) {
  Select({a});
  TRuntimeComponentMover* frame = h.editor->Frame();
  EXPECT_EQ(frame->Parent(), band);
  // The frame is a child of the band while something is selected, so the writer has to leave it
  // out or it would end up in the saved report.
  EXPECT_EQ(h.Save().find("TRuntimeComponentMover"), std::string::npos);
  // Clears the band that currently holds the frame. The frame belongs to the editor, so it has to
  // come through as the same object while the report is left without controls.
  h.editor->ClearReportControls();
  EXPECT_EQ(h.editor->Frame(), frame);
  EXPECT_EQ(frame->Owner(), h.editor);
  EXPECT_EQ(h.report->ControlCount(), 0);
  // The frame's settings pass through the editor.
  h.editor->SetKeyboardMoveY(7);
  EXPECT_EQ(h.editor->KeyboardMoveY(), 7);
  EXPECT_EQ(frame->KeyboardMoveY, 7);
  h.editor->SetGridSizeX(8);
  // Reads the value by name through the published properties, so the setting has to be reachable
  // that way as well as through its accessors.
  EXPECT_EQ(GetIntPropByName(h.editor, "GridSizeX"), 8);
}

TEST_F(Editor, AFrameFreedWithItsContainerIsReplaced) {
  Select({a});
  // This frees the frame's parent and the selected element behind the editor's back. The editor
  // has to forget both and have a usable frame again, or the selection of the new element below
  // would work on freed objects.
  band->Free();  // programmatic removal without deselecting first
  ASSERT_NE(h.editor->Frame(), nullptr);
  EXPECT_EQ(h.editor->SelectedCount(), 0);
  auto* fresh = component::Create<TTestElement>(h.form.get());
  fresh->SetParent(h.report);
  h.editor->SelectComponent(fresh);
  EXPECT_EQ(h.editor->SelectedCount(), 1);
}

}  // namespace
