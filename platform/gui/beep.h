#pragma once
// The default message beep. Every beep the controls sound goes through here,
// so tests can count them instead of listening.

#include <functional>

namespace gui {

// Sounds the beep (QApplication::beep unless a hook is installed) and counts it.
void MessageBeep(unsigned type = 0);

// Beeps since the program started or since the last reset.
int MessageBeepCount();
void ResetMessageBeepCount();

// Replaces the sound (nullptr: the application's beep); returns the old hook.
// The counter runs either way.
using BeepHook = std::function<void(unsigned type)>;
BeepHook SetMessageBeepHook(BeepHook hook);

}  // namespace gui
