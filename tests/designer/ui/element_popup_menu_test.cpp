// The element popup menu as a real QMenu, chosen with keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "designer/ui/element_popup_menu.h"
#include "platform/component/strings.h"
#include "platform/text.h"

namespace {

struct Shown {
  std::vector<std::string> captions;  // "-" for separators; "[x]" checked, "(off)" disabled
  QPointer<QMenu> menu;
  QPoint at;  // where it popped up
};

// Plays the user once the menu shows: notes what it shows, then presses keys.
void PlayKeys(Shown& shown, std::vector<Qt::Key> keys) {
  QTimer::singleShot(0, [&shown, keys] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    shown.menu = menu;
    shown.at = menu->pos();
    menu->grab().save("/tmp/element_popup_menu.png");
    for (QAction* a : menu->actions()) {
      std::string s = a->isSeparator() ? "-" : text::QStringToCp1252(a->text());
      if (a->isChecked()) s += " [x]";
      if (!a->isEnabled()) s += " (off)";
      shown.captions.push_back(s);
    }
    for (Qt::Key key : keys) QTest::keyClick(menu, key);
  });
}

TEST(ElementPopupMenu, KeysChooseTheCodeEscapeNothing) {
  QWidget owner;
  owner.show();
  TbrdPopupMenu menu;
  const std::vector<std::string> items = {std::string("\0\0DAktiviert", 12), "-", "\x01" "Eigenschaften",
                                          "\x02" "Optionen", "-", "\x05" "Nach hinten setzen"};
  Shown shown;
  PlayKeys(shown, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
  EXPECT_EQ(ShowCodedPopupMenu(menu, &owner, 40, items, 30), 2);
  EXPECT_EQ(shown.at, QPoint(40, 30));
  EXPECT_EQ(shown.captions, (std::vector<std::string>{"Aktiviert [x] (off)", "-", "Eigenschaften", "Optionen", "-",
                                                      "Nach hinten setzen"}));
  EXPECT_TRUE(shown.menu.isNull());  // freed after the choice
  EXPECT_EQ(menu.ChosenCode, 2);
  Shown closed;
  PlayKeys(closed, {Qt::Key_Escape});
  EXPECT_EQ(ShowCodedPopupMenu(menu, &owner, 40, items, 30), -1);
  EXPECT_TRUE(closed.menu.isNull());
  // The checked switch item can be chosen when it is enabled.
  Shown toggled;
  PlayKeys(toggled, {Qt::Key_Down, Qt::Key_Return});
  EXPECT_EQ(ShowCodedPopupMenu(menu, &owner, 40, {std::string("\0\0YAktiviert", 12), "\x04" "vorne"}, 30), 0);
  EXPECT_EQ(toggled.captions.front(), "Aktiviert [x]");
}

TEST(ElementPopupMenu, TheElementMenuOrNoneAtAll) {
  TStringList messages;
  messages.Add("PopupMenuProperties=Eigenschaften");
  messages.Add("PopupMenuScripts=Skripte");
  TbrdPopupMenu menu;
  // Nothing selected, no scripts: properties at once, no menu.
  EXPECT_EQ(ShowElementPopupMenu(menu, nullptr, 0, false, messages, 0, 10, 10), 1);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // With scripts: the three items; the last one is the scripts.
  Shown shown;
  PlayKeys(shown, {Qt::Key_Up, Qt::Key_Return});
  EXPECT_EQ(ShowElementPopupMenu(menu, nullptr, 0, true, messages, 0, 10, 60), 3);
  EXPECT_EQ(shown.captions, (std::vector<std::string>{"Eigenschaften", "-", "Skripte"}));
  EXPECT_EQ(shown.at, QPoint(60, 10));  // Y comes before X
}

}  // namespace
