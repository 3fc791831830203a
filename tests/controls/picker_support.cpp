/*
 * Turns a short script string into key presses and releases on a widget, so that a test can drive
 * a control as a user would. RunScript walks the string from left to right: a name in braces is
 * looked up in a table, other bytes are converted from cp1252 and given a key code, and both go
 * out through SendKey. A start-up step at the end makes Qt create its device list early.
 */
#include "picker_support.h"

#include <map>
#include <stdexcept>

namespace pickertest {

namespace {

struct Named {
  int key;
  Qt::KeyboardModifiers mods;
  QString text;
};

// The text beside a key is the character it types, empty for keys that type none. Ctrl with a
// letter gives the letter's place in the alphabet: V is the 22nd, hence \x16.
const std::map<std::string, Named>& NamedKeys() {
  static const std::map<std::string, Named> keys = {
      {"Up", {Qt::Key_Up, Qt::NoModifier, {}}},
      {"Down", {Qt::Key_Down, Qt::NoModifier, {}}},
      {"Left", {Qt::Key_Left, Qt::NoModifier, {}}},
      {"Right", {Qt::Key_Right, Qt::NoModifier, {}}},
      {"ShiftRight", {Qt::Key_Right, Qt::ShiftModifier, {}}},
      {"Home", {Qt::Key_Home, Qt::NoModifier, {}}},
      {"End", {Qt::Key_End, Qt::NoModifier, {}}},
      {"Del", {Qt::Key_Delete, Qt::NoModifier, {}}},
      {"BS", {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")}},
      {"Esc", {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")}},
      {"Enter", {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")}},
      {"Tab", {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")}},
      {"Space", {Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")}},
      {"AltDown", {Qt::Key_Down, Qt::AltModifier, {}}},
      {"AltUp", {Qt::Key_Up, Qt::AltModifier, {}}},
      {"CtrlV", {Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16")}},
      {"CtrlX", {Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18")}},
      {"CtrlDel", {Qt::Key_Delete, Qt::ControlModifier, {}}},
      {"PgUp", {Qt::Key_PageUp, Qt::NoModifier, {}}},
      {"PgDn", {Qt::Key_PageDown, Qt::NoModifier, {}}},
      {"F2", {Qt::Key_F2, Qt::NoModifier, {}}},
      {"Ins", {Qt::Key_Insert, Qt::NoModifier, {}}},
  };
  return keys;
}

int QtKeyOfChar(QChar c) {
  if (c.isDigit()) return Qt::Key_0 + c.digitValue();
  // Both cases share one key code, so 'c' and 'C' give Key_A + 2; the event's text tells them
  // apart.
  if (c.isLetter() && c.unicode() < 128) return Qt::Key_A + (c.toUpper().unicode() - 'A');
  switch (c.unicode()) {
    case '+': return Qt::Key_Plus;
    case '-': return Qt::Key_Minus;
    case '=': return Qt::Key_Equal;
    case '.': return Qt::Key_Period;
    case ':': return Qt::Key_Colon;
    case '/': return Qt::Key_Slash;
    case ' ': return Qt::Key_Space;
    default: return c.toUpper().unicode();  // Latin-1 letters share their Qt key code
  }
}

}  // namespace

void RunScript(QWidget* w, const std::string& script) {
  std::size_t i = 0;
  while (i < script.size()) {
    if (script[i] == '{') {
      const auto end = script.find('}', i);
      const std::string name = script.substr(i + 1, end - i - 1);
      auto it = NamedKeys().find(name);
      // Throws on an unknown name, so a misspelt key stops the test instead of being skipped.
      if (it == NamedKeys().end()) throw std::runtime_error("unknown key " + name);
      SendKey(w, it->second.key, it->second.mods, it->second.text);
      i = end + 1;
      continue;
    }
    // One byte is one character in cp1252, so t holds a single QChar.
    const QString t = text::Cp1252ToQString(script.substr(i, 1));
    SendKey(w, QtKeyOfChar(t[0]), Qt::NoModifier, t);
    ++i;
  }
}

}  // namespace pickertest

#include <QInputDevice>

namespace {
// Qt keeps its input devices in a list it creates on first use; created
// here, before the tests' QApplication, it outlives that application at
// exit (a device registered later would otherwise find the list gone).
const bool kDeviceListFirst = [] {
  (void)QInputDevice::devices();
  return true;
}();
}  // namespace
