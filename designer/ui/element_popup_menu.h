#pragma once
// The context menu of an element on the design surface: built from coded
// item strings (designer/element_popup.h), shown at a screen point; the
// command code of the chosen item is the answer.

#include <string>
#include <vector>

#include "designer/surface/element_popup.h"

class QWidget;
class TPersistent;
class TStrings;


// Shows a menu of the coded items at the screen point (x, y), owned by
// owner for as long as it shows; the chosen item's code, or -1 when the
// menu closes without a choice.
int ShowCodedPopupMenu(TbrdPopupMenu& menu, QWidget* owner, int x, const std::vector<std::string>& items, int y);

// The element popup menu at (x, y) (note the order of the arguments); 1
// (properties) at once when nothing is selected and scripts may not be
// edited.
int ShowElementPopupMenu(TbrdPopupMenu& menu, const TPersistent* element, int groupID, bool scriptsAllowed,
                         const TStrings& messages, int selectedCount, int y, int x, QWidget* owner = nullptr);
