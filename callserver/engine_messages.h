#pragma once
// The call engine's window messages. Line events on the CAPI threads post
// them; the engine handles them on the GUI thread. A message "sent" from
// the GUI thread is a direct call.

#include <cstdint>

namespace callserver {

inline constexpr unsigned WM_USER = 0x400;
inline constexpr unsigned WM_CALLER_CONNECTED = WM_USER + 0x01;
inline constexpr unsigned WM_CALLER_DISCONNECTED = WM_USER + 0x02;
inline constexpr unsigned WM_TARGET_CONNECTED = WM_USER + 0x05;
inline constexpr unsigned WM_TARGET_DISCONNECTED = WM_USER + 0x06;
inline constexpr unsigned WM_DTMF_KEY = WM_USER + 0x0B;
inline constexpr unsigned WM_CALLBACK_DUE = WM_USER + 0x0C;
inline constexpr unsigned WM_DIAL_TARGET = WM_USER + 0x0D;
inline constexpr unsigned WM_CALLER_AUDIO = WM_USER + 0x0E;
inline constexpr unsigned WM_TARGET_AUDIO = WM_USER + 0x0F;
inline constexpr unsigned WM_CONNECT_TARGET = WM_USER + 0x12;
inline constexpr unsigned WM_CALLER_NUMBER = WM_USER + 0x14;
inline constexpr unsigned WM_RELOAD_SETTINGS = WM_USER + 0x65;
inline constexpr unsigned WM_SHOW_PHONEBOOK = WM_USER + 0x66;
// A line's connection to CAPI went away (wParam 0) or is back (1); lParam
// is the line (1 or 2).
inline constexpr unsigned WM_LINE_CONNECTION = WM_USER + 0x100;
// A line event set a deadline without another message: the deadline timer,
// which rests while nothing is due, runs again.
inline constexpr unsigned WM_WAKE_DEADLINES = WM_USER + 0x101;

// Posts a message to the call engine of the process; false when none exists.
bool PostMainMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);

}  // namespace callserver

namespace callserver {
// The engine's line state for the instance server's callback (false and
// nothing done when no engine exists).
bool MainEngineIsActive();
void MainEngineSetActive(bool active);
}  // namespace callserver
