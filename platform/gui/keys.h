#pragma once
// Virtual-key codes of the original platform and their mapping from Qt keys.
// The controls' key rules are written in virtual keys (ranges such as 0x30 to
// 0x6F matter); receivers read modifiers from the event, never from the
// global keyboard state.

#include <Qt>

class QKeyEvent;
class QObject;

namespace gui {

enum VirtualKey : int {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
  VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
  VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SELECT = 0x29, VK_PRINT = 0x2A,
  VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
  // '0'..'9' = 0x30..0x39, 'A'..'Z' = 0x41..0x5A
  VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
  VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
  VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
  VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B,
  VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
  VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
  VK_OEM_8 = 0xDF, VK_OEM_102 = 0xE2,
};

// The virtual key of a Qt key. Letters and digits map to their codes, keypad
// digits and operators (Qt::KeypadModifier) to VK_NUMPAD0.. and VK_MULTIPLY..,
// punctuation and national letters to the OEM codes; 0 when the key has none.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
int VirtualKeyOf(const QKeyEvent& event);
// The Qt key of a virtual key (keypad digits give Key_0.. and set *keypad);
// Qt::Key_unknown when there is none.
int QtKeyOf(int virtualKey, bool* keypad = nullptr);

// Typing keys: Backspace, Space, Delete, 0x30 to 0x6F and every code above 0x91.
bool IsTypingKey(int virtualKey);

// Posts a key-down and a key-up of virtualKey to receiver, both carrying
// modifierKey (VK_SHIFT, VK_CONTROL or VK_MENU; 0 for none) as held. The
// receiver sees the modifier in the events' own modifiers.
void PostKeyWithShift(QObject* receiver, int virtualKey, int modifierKey);

// Modifier flags of a modifier virtual key (VK_SHIFT -> Qt::ShiftModifier ...).
Qt::KeyboardModifiers ModifiersOfVirtualKey(int modifierKey);

}  // namespace gui
