// The element popup menu's items: coded strings, the five layouts, the
// state of the switch item and the captions from the runtime texts.
#include <gtest/gtest.h>

#include "designer/surface/element_popup.h"
#include "platform/component/class_builder.h"
#include "platform/component/strings.h"
#include "report/br_bands.h"
#include "tests/designer/support/design_doubles.h"

namespace {

// An element with an EditorEnabled switch of its own.
class TSwitchElement : public TBRPrintable {
  // The macro only declares the class info; StaticClass() is defined further down, outside the
  // unnamed namespace, and publishes the property under its name there.
  TV_CLASS(TSwitchElement)
public:
  using TBRPrintable::TBRPrintable;
  // Starts out false while the inherited Enabled is set separately, so a test can give the two
  // switches opposite values and see which of them the menu follows.
  bool EditorEnabled = false;
};

// A panel that publishes DesignBackground, as the design bands and report do.
class TBackgroundPanel : public TComponent {
  TV_CLASS(TBackgroundPanel)
public:
  using TComponent::TComponent;
  bool Enabled = true;
  // The tests leave this at 0 and still expect the band layout, so that layout does not depend on
  // a nonzero value here.
  int DesignBackground = 0;
};

// Neither switch.
class TPlainThing : public TComponent {
  TV_CLASS(TPlainThing)
public:
  using TComponent::TComponent;
};

}  // namespace

// The info is a function-local static, built on the first call and then shared. Its parent is the
// info of TBRPrintable, so the class stands below the printables in the class tree.
const TClassInfo& TSwitchElement::StaticClass() {
  // Both member pointers name the field itself, so no accessor stands between the published
  // property and the value the tests set directly.
  static const TClassInfo info = component::ClassBuilder<TSwitchElement>("TSwitchElement", &TBRPrintable::StaticClass())
                                     .Bool("EditorEnabled", &TSwitchElement::EditorEnabled, &TSwitchElement::EditorEnabled)
                                     .Build();
  return info;
}
const TClassInfo& TBackgroundPanel::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TBackgroundPanel>("TBackgroundPanel", &TComponent::StaticClass())
                                     .Bool("Enabled", &TBackgroundPanel::Enabled, &TBackgroundPanel::Enabled)
                                     .Int("DesignBackground", &TBackgroundPanel::DesignBackground,
                                          &TBackgroundPanel::DesignBackground)
                                     .Build();
  return info;
}
// Publishes no property of its own, which leads the menu to its fallback for the switch item:
// checked and disabled.
const TClassInfo& TPlainThing::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TPlainThing>("TPlainThing", &TComponent::StaticClass()).Build();
  return info;
}

namespace {

// Each line is a "name=caption" pair, and the menu finds its captions by the part before the
// equals sign. A name left out is no error but gives an empty caption, as item 3 shows.
void FillMessages(TStringList& m) {
  for (const char* line : {"PopupMenuProperties=Eigenschaften", "PopupMenuOptions=Optionen",
                           "PopupMenuBringToFront=Nach vorne bringen", "PopupMenuSendToBack=Nach hinten setzen",
                           "PopupMenuGroup=Elemente gruppieren", "PopupMenuUngroup=Aus Gruppe entfernen",
                           "PopupMenuUngroupAll=Gruppierung aufloesen", "PopupMenuEnabled=Aktiviert"})
    m.Add(line);  // no "PopupMenuScripts": an empty caption
}

// "code:caption[:state]" of each item, "-" for separators.
std::vector<std::string> Describe(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const std::string& coded : items) {
    const TCodedMenuItem item = ParseCodedMenuItem(coded);
    // Separators are sorted out before the code is formatted; a "-" item parses to code -1 and
    // would otherwise read "-1:-".
    if (item.Separator()) {
      out.push_back("-");
      continue;
    }
    std::string s = std::to_string(item.Code) + ":" + item.Caption;
    // The enabled state is written for checked items only, so an unchecked item reads the same
    // whether enabled or disabled. Code 0, "Aktiviert", checked and disabled becomes
    // "0:Aktiviert:checked,disabled".
    if (item.Checked) s += item.Enabled ? ":checked" : ":checked,disabled";
    out.push_back(s);
  }
  return out;
}

TEST(ElementPopup, CodedItemsReadAsTheBuilderReadsThem) {
  struct Case {
    std::string coded;
    int code;
    std::string caption;
    bool checked, enabled;
  };
  // The literals need care. "\x01" stands apart from "Eigenschaften" because the E is a hex digit
  // and would be drawn into the escape. The strings with leading zero bytes need the explicit
  // length, 2 + 1 + 9 = 12, or they would end at the first zero. The last case shows the limit of
  // a caption: 300 characters are cut to 255.
  const Case cases[] = {
      {std::string("\x01") + "Eigenschaften", 1, "Eigenschaften", false, true},
      {std::string("\0\0YAktiviert", 12), 0, "Aktiviert", true, true},
      {std::string("\0\0DAktiviert", 12), 0, "Aktiviert", true, false},
      {std::string("\0\0NAktiviert", 12), 0, "Aktiviert", false, true},
      {"-", -1, "-", false, true},
      {"", -1, "", false, true},
      {"\x08" + std::string(300, 'x'), 8, std::string(255, 'x'), false, true},
  };
  for (const Case& k : cases) {
    const TCodedMenuItem item = ParseCodedMenuItem(k.coded);
    EXPECT_EQ(item.Code, k.code) << k.caption;
    EXPECT_EQ(item.Caption, k.caption);
    EXPECT_EQ(item.Checked, k.checked) << k.caption;
    EXPECT_EQ(item.Enabled, k.enabled) << k.caption;
  }
}

// The layout follows from the arguments together: no element, a nonzero group number, a selected
// count above one, a published DesignBackground with scripts on, or none of these. The result is
// an optional, and it is empty when there is no menu to show.
TEST(ElementPopup, FiveLayouts) {
  TStringList messages;
  FillMessages(messages);
  auto element = component::MakeOwned<TTestElement>();  // publishes Enabled (on)
  auto panel = component::MakeOwned<TBackgroundPanel>();
  using V = std::vector<std::string>;
  // Nothing selected: without scripts no menu (the answer is 1), with them three items.
  EXPECT_FALSE(ElementPopupItems(nullptr, 0, false, messages, 0).has_value());
  // Item 3 has no text after the colon because FillMessages leaves its caption out.
  EXPECT_EQ(Describe(*ElementPopupItems(nullptr, 0, true, messages, 0)), (V{"1:Eigenschaften", "-", "3:"}));
  // A grouped element.
  EXPECT_EQ(Describe(*ElementPopupItems(element.get(), 4, true, messages, 1)),
            (V{"0:Aktiviert:checked", "-", "1:Eigenschaften", "2:Optionen", "-", "4:Nach vorne bringen",
               "5:Nach hinten setzen", "-", "6:Elemente gruppieren", "7:Aus Gruppe entfernen",
               "8:Gruppierung aufloesen"}));
  // Several elements: the switch always checked and disabled.
  element->SetEnabled(false);
  // The element was just disabled, so the check mark cannot come from its own state. With a group
  // number of 0 the menu offers grouping (6) but neither of the ungroup items (7 and 8).
  EXPECT_EQ(Describe(*ElementPopupItems(element.get(), 0, true, messages, 2)),
            (V{"0:Aktiviert:checked,disabled", "-", "1:Eigenschaften", "2:Optionen", "-", "4:Nach vorne bringen",
               "5:Nach hinten setzen", "-", "6:Elemente gruppieren"}));
  // A band or the report with scripts; without scripts as any element.
  EXPECT_EQ(Describe(*ElementPopupItems(panel.get(), 0, true, messages, 1)),
            (V{"0:Aktiviert:checked", "-", "1:Eigenschaften", "2:Optionen", "-", "3:", "-", "4:Nach vorne bringen",
               "5:Nach hinten setzen"}));
  // The same panel with scripts off loses item 3 together with one separator, so no two separators
  // stand next to each other.
  EXPECT_EQ(Describe(*ElementPopupItems(panel.get(), 0, false, messages, 1)),
            (V{"0:Aktiviert:checked", "-", "1:Eigenschaften", "2:Optionen", "-", "4:Nach vorne bringen",
               "5:Nach hinten setzen"}));
  // Any other element: its Enabled state.
  EXPECT_EQ(Describe(*ElementPopupItems(element.get(), 0, true, messages, 1)).front(), "0:Aktiviert");
}

// The two switches get opposite values in both halves, so the expected state can come from
// EditorEnabled alone. The switch is the first item, hence the look at front().
TEST(ElementPopup, TheSwitchFollowsEditorEnabledThenEnabled) {
  TStringList messages;
  FillMessages(messages);
  auto switching = component::MakeOwned<TSwitchElement>();
  switching->SetEnabled(false);  // EditorEnabled wins over it
  switching->EditorEnabled = true;
  EXPECT_EQ(Describe(*ElementPopupItems(switching.get(), 0, false, messages, 1)).front(), "0:Aktiviert:checked");
  switching->EditorEnabled = false;
  switching->SetEnabled(true);
  EXPECT_EQ(Describe(*ElementPopupItems(switching.get(), 0, false, messages, 1)).front(), "0:Aktiviert");
  // Neither property: checked and disabled.
  auto plain = component::MakeOwned<TPlainThing>();
  EXPECT_EQ(Describe(*ElementPopupItems(plain.get(), 0, false, messages, 1)).front(),
            "0:Aktiviert:checked,disabled");
  // Missing texts give empty captions.
  EXPECT_EQ(Describe(*ElementPopupItems(plain.get(), 0, false, TStringList(), 1)),
            (std::vector<std::string>{"0::checked,disabled", "-", "1:", "2:", "-", "4:", "5:"}));
}

// Looks for the name anywhere in the text, so the wording around it may change.
TEST(ElementPopup, AboutTextNamesTheProduct) {
  EXPECT_NE(BRDAboutText.find("TlkReport"), std::string::npos);
}

}  // namespace
