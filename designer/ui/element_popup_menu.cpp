/*
 * Builds a QMenu from coded item strings, runs it modally and returns the code of the chosen item.
 * A click travels through the menu object's ItemClicked, and the answer is read back from its
 * ChosenCode.
 */
#include "designer/ui/element_popup_menu.h"

#include <QCoreApplication>
#include <QMenu>
#include <memory>

#include "designer/surface/element_popup.h"
#include "platform/text.h"

int ShowCodedPopupMenu(TbrdPopupMenu& menu, QWidget* owner, int x, const std::vector<std::string>& items, int y) {
  // Reset first, so that closing the menu without a choice cannot return the code of an earlier
  // one.
  menu.ChosenCode = -1;
  // Freed on every path, also when a handler raises.
  const auto popup = std::make_unique<QMenu>(owner);
  for (const std::string& coded : items) {
    const TCodedMenuItem item = ParseCodedMenuItem(coded);
    if (item.Separator()) {
      popup->addSeparator();
      continue;
    }
    QAction* action = popup->addAction(text::Cp1252ToQString(item.Caption));
    if (item.Checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    action->setEnabled(item.Enabled);
    // Copied for the handler because item ends with this pass of the loop.
    const int code = item.Code;
    QObject::connect(action, &QAction::triggered, action, [&menu, code] { menu.ItemClicked(code); });
  }
  popup->exec(QPoint(x, y));
  // The click, if any, has been handled once pending events are.
  QCoreApplication::processEvents();
  return menu.ChosenCode;
}

int ShowElementPopupMenu(TbrdPopupMenu& menu, const TPersistent* element, int groupID, bool scriptsAllowed,
                         const TStrings& messages, int selectedCount, int y, int x, QWidget* owner) {
  const auto items = ElementPopupItems(element, groupID, scriptsAllowed, messages, selectedCount);
  // No item list means no menu: the properties command is answered directly.
  if (!items) return 1;
  return ShowCodedPopupMenu(menu, owner, x, *items, y);
}
