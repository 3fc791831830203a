#pragma once
// The element popup menu as data: coded item strings (the first character's
// code is the command, 0 to 8; an optional mark of the character 0 and "Y"
// checks the item, "D" checks and disables it), the items the menu offers for
// an element, and the designer's about text. designer/ui shows them.

#include <optional>
#include <string>
#include <vector>

#include "platform/component/component.h"

class TStrings;

// One item read from its coded string. "-" is a separator; "-" and the
// empty string have code -1.
struct TCodedMenuItem {
  int Code = -1;
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
  bool Separator() const { return Caption == "-"; }
};
TCodedMenuItem ParseCodedMenuItem(const std::string& item);

// The coded items of the element popup menu for element (nil with nothing
// selected), its "GroupID", whether scripts may be edited, the runtime texts
// and the number of selected elements. No value when no menu is shown: with
// nothing selected and no script editing the answer is 1 (properties) at
// once.
std::optional<std::vector<std::string>> ElementPopupItems(const TPersistent* element, int groupID,
                                                          bool scriptsAllowed, const TStrings& messages,
                                                          int selectedCount);

// The menu an element's right click opens, as the design engine hands it to
// its host before it shows: the receiver of the choice, the code of the item
// chosen last (-1 before a choice).
class TbrdPopupMenu : public TPersistent {
  TV_CLASS(TbrdPopupMenu)
public:
  int ChosenCode = -1;
  void ItemClicked(int code) { ChosenCode = code; }
};

// The designer's about text, shown by the designer window's information
// command.
extern std::string BRDAboutText;
