/*
 * Turns clicks on the host's menu items and buttons into engine commands, driven by static tables
 * whose rows pair a property name with a handler name, a minimum selection and a function. Each
 * binding class joins the shared rows with its own, and BuildClass publishes properties and click
 * methods from that same table. The controls sit in a vector parallel to the rows, so a row's
 * index is the key throughout. Controls have to be named through SetControl before BindControls
 * runs, because wiring walks the filled slots. A click then reaches the row's function by way of
 * the published method, and that function calls the designer.
 */
#include "designer/engine/designer_bindings.h"

#include <cmath>

#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/property_access.h"
#include "platform/component/class_builder.h"
#include "platform/component/picture.h"
#include "report/band_rep.h"

namespace {


TBRepDesigner& D(TBRControlBinding& b) { return b.Designer(); }

// One undo step per command.
template <class F>
void Run(TBRControlBinding& b, F f) {
  // The scope is a named local so that it lasts until f has returned; an unnamed temporary would
  // already be closed before f runs.
  TRuntimeComponentEditor::TCommandScope scope(D(b));
  f(D(b));
}

// Shows the clicked control as pressed, then switches the add mode. If the cast yields null,
// SetControlDown skips it and the mode is still set.
void Press(TObject* sender, TBRepDesigner& d, int mode) {
  SetControlDown(component::DynamicCast<TPersistent>(sender), true);
  d.SetAddMode(mode);
}

// Null when the designer's parent control is not a band report, so callers test the result before
// using it.
TCustomBandRep* Report(TBRepDesigner& d) { return component::DynamicCast<TCustomBandRep>(d.ParentControl()); }

// Reads the button's state after the click and turns it into a change: 1 when it is down, -1 when
// it is up, 0 for the two styles not concerned. The argument order differs from the numbering of
// which: 0 (bold) goes first, 2 (underline) second, 1 (italic) third. Italic released thus calls
// ChangeFontStyle(0, 0, -1).
void FontStyle(TObject* sender, TBRepDesigner& d, int which) {
  const int value = ControlDown(component::DynamicCast<TPersistent>(sender)) ? 1 : -1;
  TRuntimeComponentEditor::TCommandScope scope(d);
  d.MarkModified(true);
  d.ChangeFontStyle(which == 0 ? value : 0, which == 2 ? value : 0, which == 1 ? value : 0);
}

// Wraps a body in a lambda without captures, which is what lets it convert to the plain function
// pointer in TCommand::Run. The macro has a single parameter, so a comma in the body must stand
// inside parentheses; a bare one, as in "int a, b;", would split the argument.
#define CMD(body) [](TBRControlBinding& b, TObject* sender) { (void)sender; body; }

// The commands both bindings share, under the menu's property names.
std::vector<TBRControlBinding::TCommand> SharedCommands(bool menu) {
  // Menu and buttons publish some commands under different property names but share the handler:
  // "CenterHorizontal" and "AlignCenterHorizontal" both lead to OnHorizontalCenter.
  auto align = [](const char* menuName, const char* buttonName, bool isMenu) { return isMenu ? menuName : buttonName; };
  // The third value is the smallest selection the command makes sense for: 1 for editing, 2 for
  // aligning elements with each other, 3 for even spacing. Paste has 0 because it depends on the
  // clipboard, which BindControls checks, and not on the selection.
  return {
      {"CopyToClipboard", "OnCopyToClipboard", 1, CMD(Run(b, [](TBRepDesigner& d) { d.CopySelection(); }))},
      {"CutToClipboard", "OnCutToClipboard", 1, CMD(Run(b, [](TBRepDesigner& d) { d.Cut(); }))},
      {"PasteFromClipboard", "OnPasteFromClipboard", 0, CMD(Run(b, [](TBRepDesigner& d) { d.PasteComponents(); }))},
      {"Delete", "OnDelete", 1, CMD(Run(b, [](TBRepDesigner& d) { d.DeleteSelection(); }))},
      {"SendToBack", "OnSendToBack", 1, CMD(Run(b, [](TBRepDesigner& d) {
         d.SendSelectionToBack();
         d.RefreshSelectionFrame();
       }))},
      {"BringToFront", "OnBringToFront", 1, CMD(Run(b, [](TBRepDesigner& d) {
         d.BringSelectionToFront();
         d.RefreshSelectionFrame();
       }))},
      {"AlignLeft", "OnLeftAlign", 2, CMD(Run(b, [](TBRepDesigner& d) { d.AlignLeftEdges(); }))},
      {"AlignRight", "OnRightAlign", 2, CMD(Run(b, [](TBRepDesigner& d) { d.AlignRightEdges(); }))},
      {"AlignTop", "OnTopAlign", 2, CMD(Run(b, [](TBRepDesigner& d) { d.AlignTopEdges(); }))},
      {"AlignBottom", "OnBottomAlign", 2, CMD(Run(b, [](TBRepDesigner& d) { d.AlignBottomEdges(); }))},
      {align("CenterHorizontal", "AlignCenterHorizontal", menu), "OnHorizontalCenter", 2,
       CMD(Run(b, [](TBRepDesigner& d) { d.AlignHorizontalCenters(); }))},
      {align("CenterVertical", "AlignCenterVertical", menu), "OnVerticalCenter", 2,
       CMD(Run(b, [](TBRepDesigner& d) { d.AlignVerticalCenters(); }))},
      {align("ParentCenterHorizontal", "AlignParentCenterHorizontal", menu), "OnHorizontalParentCenter", 1,
       CMD(Run(b, [](TBRepDesigner& d) { d.CenterHorizontallyInParent(); }))},
      {align("ParentCenterVertical", "AlignParentCenterVertical", menu), "OnVerticalParentCenter", 1,
       CMD(Run(b, [](TBRepDesigner& d) { d.CenterVerticallyInParent(); }))},
      {align("EqualSpaceHorizontal", "AlignEqualSpaceHorizontal", menu), "OnHorizontalSpaceEqual", 3,
       CMD(Run(b, [](TBRepDesigner& d) { d.SpaceHorizontally(); }))},
      {align("EqualSpaceVertical", "AlignEqualSpaceVertical", menu), "OnVerticalSpaceEqual", 3,
       CMD(Run(b, [](TBRepDesigner& d) { d.SpaceVertically(); }))},
  };
}

// Publishes one component property per row and one method per handler name. T must offer a static
// Commands() returning the same rows in the same order as the commands argument, since the
// accessors look the row up again there by index.
template <class T>
const TClassInfo& BuildClass(const char* name, const std::vector<TBRControlBinding::TCommand>& commands) {
  component::ClassBuilder<T> builder(name, &TBRControlBinding::StaticClass());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Rows without a handler get their property here too, so such a control can still be named and
    // held. The lambdas capture only the index, not the commands argument.
    builder.template Object<TComponent>(
        commands[i].Property, [i](const T& t) { return t.Control(T::Commands()[i].Property); },
        [i](T& t, TComponent* c) { t.SetControl(T::Commands()[i].Property, c); });
  }
  // Names already registered. Should two rows share a handler name, only the first row's function
  // becomes the method.
  std::vector<std::string> handlers;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Has to come before the comparison and the emplace_back below, as neither may be given a null
    // character pointer.
    if (!commands[i].Handler) continue;
    bool seen = false;
    for (const auto& h : handlers) seen = seen || h == commands[i].Handler;
    if (seen) continue;
    handlers.emplace_back(commands[i].Handler);
    auto run = commands[i].Run;
    builder.template Method<void(TObject*)>(commands[i].Handler, [run](T& t, TObject* sender) { run(t, sender); });
  }
  // One static exists per T, filled by the first call; a later call with another name or table
  // would still answer the first result.
  static TClassInfo info = builder.Build();
  return info;
}

}  // namespace

// --- shared part -------------------------------------------------------------------------------

const TClassInfo& TBRControlBinding::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRControlBinding>("TBRControlBinding", &TPersistent::StaticClass()).Build();
  return info;
}

// The table is kept by reference, so it must outlive the binding; both derived classes pass a
// function-local static. The slots start out null, one for each row.
TBRControlBinding::TBRControlBinding(TBRepDesigner& designer, const std::vector<TCommand>& commands)
    : commands_(commands), controls_(commands.size(), nullptr), designer_(designer) {}

// Ignores case. Null means either an unknown property name or a property with no control, and the
// caller cannot tell which.
TComponent* TBRControlBinding::Control(std::string_view propName) const {
  for (std::size_t i = 0; i < commands_.size(); ++i)
    if (component::SameText(commands_[i].Property, propName)) return controls_[i];
  return nullptr;
}

// Null empties the slot, and an unknown name changes nothing. The click is not wired here: a
// control set after BindControls stays unwired until that runs again.
void TBRControlBinding::SetControl(std::string_view propName, TComponent* control) {
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    if (!component::SameText(commands_[i].Property, propName)) continue;
    controls_[i] = control;
    // The engine hears of the control's end and lets the property go.
    if (control) control->FreeNotification(&designer_);
  }
}

// Compares addresses only and never touches the object, so it can be called while the component is
// being destroyed. It goes through all slots because one control may be named by several
// properties.
void TBRControlBinding::ForgetComponent(const TComponent* component) {
  for (TComponent*& c : controls_)
    if (c == component) c = nullptr;
}

void TBRControlBinding::BindControls() {
  TPicture picture;
  // The picture is tried only when the clipboard has no text; its content is not used further.
  const bool canPaste = !designer::ClipboardText().empty() || designer::ClipboardPicture(picture);
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    TComponent* control = controls_[i];
    if (!control) continue;
    if (commands_[i].Handler) {
      // Looked up through ClassType() because the handlers are registered on the derived classes;
      // the base class info publishes none. The TMethod carries this, so the binding must still
      // exist when the control is clicked.
      const TMethodEntry* handler = ClassType().FindMethod(commands_[i].Handler);
      SetMethodPropByName(control, "OnClick", TMethod{handler, this});
    }
    // The clipboard is sampled at this moment only; a later change shows after the next
    // BindControls.
    if (component::SameText(commands_[i].Property, "PasteFromClipboard")) SetBoolPropByName(control, "Enabled", canPaste);
  }
}

// With two elements selected, AlignLeft (2) is enabled and EqualSpaceHorizontal (3) disabled. Rows
// with 0 keep whatever state they have.
void TBRControlBinding::EnableBySelection(int selectedCount) {
  for (std::size_t i = 0; i < commands_.size(); ++i)
    if (controls_[i] && commands_[i].MinSelected > 0)
      SetBoolPropByName(controls_[i], "Enabled", selectedCount >= commands_[i].MinSelected);
}

void SetControlDown(TPersistent* control, bool down) {
  if (!control) return;
  SetBoolPropByName(control, HasPublishedProp(control, "Down") ? "Down" : "Checked", down);
}

// Null reads as released, which FontStyle turns into -1.
bool ControlDown(const TPersistent* control) {
  if (!control) return false;
  return GetBoolPropByName(control, HasPublishedProp(control, "Down") ? "Down" : "Checked");
}

// --- menu items --------------------------------------------------------------------------

const std::vector<TBRControlBinding::TCommand>& TBRMenuItems::Commands() {
  // Built once, on first use. The row order must not change afterwards, as the control slots and
  // the published accessors both rely on the index.
  static const std::vector<TCommand> commands = [] {
    std::vector<TCommand> c = SharedCommands(true);
    // These rows call the designer or report directly, without the command scope that Run opens.
    // HideBands and ShowDatafieldsBox flip the item's tick first and then pass on the new state.
    // ZoomOut halves and rounds, ties going to the even number in the default rounding mode: 25
    // becomes 12, and ZoomIn then gives 24.
    const std::vector<TCommand> own = {
        {"HideBands", "OnHideBands", 0, CMD({
           auto* item = component::DynamicCast<TPersistent>(sender);
           const bool checked = !GetBoolPropByName(item, "Checked");
           SetBoolPropIfAssigned(item, "Checked", checked);
           if (TCustomBandRep* r = Report(D(b))) r->SetBandsHidden(checked);
         })},
        {"ResetBands", "OnResetBands", 0, CMD({
           if (TCustomBandRep* r = Report(D(b))) {
             // Rotation and hiding are both undone, and the HideBands tick is cleared below even
             // without a report, so that its next click hides the bands again.
             r->SetBandRotation(0);
             r->SetBandsHidden(false);
           }
           SetBoolPropIfAssigned(static_cast<TBRMenuItems&>(b).Control("HideBands"), "Checked", false);
         })},
        {"RotateBands", "OnRotateBands", 0, CMD({
           if (TCustomBandRep* r = Report(D(b))) r->SetBandRotation(r->BandRotation() + 1);
         })},
        {"ShowDatafieldsBox", "OnShowDatafieldsBox", 0, CMD({
           auto* item = component::DynamicCast<TPersistent>(sender);
           const bool checked = !GetBoolPropByName(item, "Checked");
           SetBoolPropIfAssigned(item, "Checked", checked);
           D(b).SetShowDatafieldListbox(checked);
         })},
        {"Undo", "OnUndo", 0, CMD(D(b).Undo())},
        {"ZoomIn", "OnZoomIn", 0, CMD(D(b).SetZoom(D(b).GetZoom() * 2))},
        {"ZoomOut", "OnZoomOut", 0, CMD(D(b).SetZoom(static_cast<int>(std::nearbyint(D(b).GetZoom() / 2.0))))},
    };
    c.insert(c.end(), own.begin(), own.end());
    return c;
  }();
  return commands;
}

const TClassInfo& TBRMenuItems::StaticClass() {
  static const TClassInfo& info = BuildClass<TBRMenuItems>("TBRMenuItems", Commands());
  return info;
}

TBRMenuItems::TBRMenuItems(TBRepDesigner& designer) : TBRControlBinding(designer, Commands()) {}

// --- tool buttons ------------------------------------------------------------------------

const std::vector<TBRControlBinding::TCommand>& TBRSpeedButtons::Commands() {
  static const std::vector<TCommand> commands = [] {
    // FontColor asks for the colour before Run opens a command scope, so a cancelled or absent
    // dialog leaves neither an undo step nor a modified mark.
    std::vector<TCommand> c = {
        {"FontColor", "OnFontColor", 0, CMD({
           TColor color = clBlack;
           if (!DesignerDialogs().ColorDialog || !DesignerDialogs().ColorDialog(color)) return;
           Run(b, [color](TBRepDesigner& d) {
             d.MarkModified(true);
             d.ChangeColor(color);
           });
         })},
        {"TextLeftAlign", "OnTextLeftAlign", 1, CMD(D(b).TextAlignLeft())},
        {"TextRightAlign", "OnTextRightAlign", 1, CMD(D(b).TextAlignRight())},
        {"TextCenter", "OnTextCenter", 1, CMD(D(b).TextAlignCenter())},
    };
    const std::vector<TCommand> shared = SharedCommands(false);
    c.insert(c.end(), shared.begin(), shared.end());
    // The numbers 0, 1 and 2 are the which argument of FontStyle. Ruler has neither handler nor
    // function: its control is only held, and BindControls leaves its click alone.
    const std::vector<TCommand> own = {
        {"FontBold", "OnBold", 0, CMD(FontStyle(sender, D(b), 0))},
        {"FontItalic", "OnItalic", 0, CMD(FontStyle(sender, D(b), 1))},
        {"Ruler", nullptr, 0, nullptr},
        {"FontUnderline", "OnUnderline", 0, CMD(FontStyle(sender, D(b), 2))},
        {"NormalDesign", "OnNormalDesign", 0, CMD(Press(sender, D(b), amNormal))},
        {"NewBand", "OnNewBand", 0, CMD(Press(sender, D(b), amBand))},
        {"NewChildBand", "OnNewChildBand", 0, CMD(Press(sender, D(b), amChildBand))},
        {"NewSubdetail", "OnNewSubdetail", 0, CMD(Press(sender, D(b), amSubDetail))},
        {"NewGroup", "OnNewGroup", 0, CMD(Press(sender, D(b), amGroup))},
        {"NewLabel", "OnNewLabel", 0, CMD(Press(sender, D(b), amLabel))},
        {"NewMemo", "OnNewMemo", 0, CMD(Press(sender, D(b), amMemo))},
        {"NewImage", "OnNewImage", 0, CMD(Press(sender, D(b), amImage))},
        {"NewShape", "OnNewShape", 0, CMD(Press(sender, D(b), amShape))},
        {"NewSysData", "OnNewSysData", 0, CMD(Press(sender, D(b), amSysData))},
        {"NewDBText", "OnNewDBText", 0, CMD(Press(sender, D(b), amDBText))},
        {"NewDBImage", "OnNewDBImage", 0, CMD(Press(sender, D(b), amDBImage))},
        {"NewExpression", "OnNewExpression", 0, CMD(Press(sender, D(b), amExpression))},
        {"NewRichtext", "OnNewRichtext", 0, CMD(Press(sender, D(b), amRichText))},
        {"NewDBRichtext", "OnNewDBRichtext", 0, CMD(Press(sender, D(b), amDBRichText))},
        {"NewChart", "OnNewChart", 0, CMD(Press(sender, D(b), amChart))},
        {"NewBarcode", "OnNewBarcode", 0, CMD(Press(sender, D(b), amBarcode))},
        {"NewDBBarcode", "OnNewDBBarcode", 0, CMD(Press(sender, D(b), amDBBarcode))},
        {"NewCheckbox", "OnNewCheckbox", 0, CMD(Press(sender, D(b), amCheckBox))},
        {"NewGrid", "OnNewGrid", 0, CMD(Press(sender, D(b), amGrid))},
    };
    c.insert(c.end(), own.begin(), own.end());
    return c;
  }();
  return commands;
}

const TClassInfo& TBRSpeedButtons::StaticClass() {
  static const TClassInfo& info = BuildClass<TBRSpeedButtons>("TBRSpeedButtons", Commands());
  return info;
}

TBRSpeedButtons::TBRSpeedButtons(TBRepDesigner& designer) : TBRControlBinding(designer, Commands()) {}

// Hides the base method and does not override it, as that one is not virtual: called through a
// TBRControlBinding reference, only the base wiring would run.
void TBRSpeedButtons::BindControls() {
  // Each style button toggles on its own.
  const std::pair<const char*, int> styles[] = {{"FontBold", 29998}, {"FontItalic", 29999}, {"FontUnderline", 29997}};
  for (const auto& [prop, group] : styles) {
    TComponent* button = Control(prop);
    if (!button) continue;
    // A group the host has already chosen is kept. Separate groups stop one style from releasing
    // another, and AllowAllUp lets the only button of a group come up again.
    if (GetIntPropByName(button, "GroupIndex") == 0) SetIntPropByName(button, "GroupIndex", group);
    SetBoolPropByName(button, "AllowAllUp", true);
  }
  TBRControlBinding::BindControls();
}

// Buttons the host has not named come back null from Control and are skipped.
void TBRSpeedButtons::ReleaseTextAlignButtons() {
  for (const char* prop : {"TextLeftAlign", "TextRightAlign", "TextCenter"}) SetControlDown(Control(prop), false);
}
