#include "platform/gui/keys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <array>

namespace gui {
namespace {

struct KeyPair {
  int qt;
  int vk;
};

// Keys that are not letters, digits or function keys.
constexpr std::array<KeyPair, 50> kTable{{
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR}, {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT}, {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE}, {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE}, {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END}, {Qt::Key_Home, VK_HOME}, {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN}, {Qt::Key_Select, VK_SELECT},
    {Qt::Key_Print, VK_SNAPSHOT}, {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP}, {Qt::Key_Meta, VK_LWIN}, {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    // German keyboard layout: the OEM codes the platform gives these keys.
    {Qt::Key_Udiaeresis, VK_OEM_1}, {Qt::Key_Plus, VK_OEM_PLUS}, {Qt::Key_Asterisk, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Semicolon, VK_OEM_COMMA}, {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Colon, VK_OEM_PERIOD},
    {Qt::Key_NumberSign, VK_OEM_2}, {Qt::Key_Apostrophe, VK_OEM_2}, {Qt::Key_Odiaeresis, VK_OEM_3},
    {Qt::Key_ssharp, VK_OEM_4}, {Qt::Key_Question, VK_OEM_4}, {Qt::Key_AsciiCircum, VK_OEM_5},
    {Qt::Key_Dead_Circumflex, VK_OEM_5}, {Qt::Key_acute, VK_OEM_6}, {Qt::Key_Dead_Acute, VK_OEM_6},
    {Qt::Key_Adiaeresis, VK_OEM_7}, {Qt::Key_Less, VK_OEM_102},
}};

}  // namespace

int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return keypad ? VK_NUMPAD0 + (qtKey - Qt::Key_0) : 0x30 + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 0x41 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
  if (keypad) {
    switch (qtKey) {
      case Qt::Key_Asterisk: return VK_MULTIPLY;
      case Qt::Key_Plus: return VK_ADD;
      case Qt::Key_Minus: return VK_SUBTRACT;
      case Qt::Key_Comma:
      case Qt::Key_Period: return VK_DECIMAL;
      case Qt::Key_Slash: return VK_DIVIDE;
      default: break;
    }
  }
  for (const auto& p : kTable)
    if (p.qt == qtKey) return p.vk;
  // Other printable keys of a layout (accented letters, symbols): an OEM code.
  if (qtKey >= 0x21 && qtKey <= 0xFF) return VK_OEM_8;
  return 0;
}

int VirtualKeyOf(const QKeyEvent& event) { return VirtualKeyOf(event.key(), event.modifiers()); }

int QtKeyOf(int virtualKey, bool* keypad) {
  if (keypad) *keypad = false;
  if (virtualKey >= 0x30 && virtualKey <= 0x39) return Qt::Key_0 + (virtualKey - 0x30);
  if (virtualKey >= 0x41 && virtualKey <= 0x5A) return Qt::Key_A + (virtualKey - 0x41);
  if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) {
    if (keypad) *keypad = true;
    return Qt::Key_0 + (virtualKey - VK_NUMPAD0);
  }
  if (virtualKey >= VK_F1 && virtualKey <= VK_F1 + 23) return Qt::Key_F1 + (virtualKey - VK_F1);
  switch (virtualKey) {
    case VK_MULTIPLY: if (keypad) *keypad = true; return Qt::Key_Asterisk;
    case VK_ADD: if (keypad) *keypad = true; return Qt::Key_Plus;
    case VK_SUBTRACT: if (keypad) *keypad = true; return Qt::Key_Minus;
    case VK_DECIMAL: if (keypad) *keypad = true; return Qt::Key_Comma;
    case VK_DIVIDE: if (keypad) *keypad = true; return Qt::Key_Slash;
    default: break;
  }
  for (const auto& p : kTable)
    if (p.vk == virtualKey) return p.qt;
  return Qt::Key_unknown;
}

bool IsTypingKey(int virtualKey) {
  return virtualKey == VK_BACK || virtualKey == VK_SPACE || virtualKey == VK_DELETE ||
         (virtualKey >= 0x30 && virtualKey <= 0x6F) || virtualKey > 0x91;
}

Qt::KeyboardModifiers ModifiersOfVirtualKey(int modifierKey) {
  switch (modifierKey) {
    case VK_SHIFT: return Qt::ShiftModifier;
    case VK_CONTROL: return Qt::ControlModifier;
    case VK_MENU: return Qt::AltModifier;
    default: return Qt::NoModifier;
  }
}

void PostKeyWithShift(QObject* receiver, int virtualKey, int modifierKey) {
  if (!receiver) return;
  bool keypad = false;
  const int qtKey = QtKeyOf(virtualKey, &keypad);
  Qt::KeyboardModifiers mods = ModifiersOfVirtualKey(modifierKey);
  if (keypad) mods |= Qt::KeypadModifier;
  QString text;
  if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    if (virtualKey >= 0x30 && virtualKey <= 0x39) text = QChar(virtualKey);
    else if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) text = QChar('0' + virtualKey - VK_NUMPAD0);
    else if (virtualKey >= 0x41 && virtualKey <= 0x5A)
      text = QChar(mods & Qt::ShiftModifier ? virtualKey : virtualKey + 0x20);
    else if (virtualKey == VK_SPACE) text = QStringLiteral(" ");
  }
  QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, qtKey, mods, text));
  QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, qtKey, mods, text));
}

}  // namespace gui
