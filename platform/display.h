#pragma once
// Whether a screen can be opened, and the offscreen fallback: a program that
// must run unattended (a server, a bus-activated plug-in) starts without a
// display instead of aborting inside Qt.

#include <string>

namespace platform {

// A display server answers on $WAYLAND_DISPLAY or $DISPLAY (a local X
// socket or an X server over TCP, probed with a short time-out).
bool DisplayReachable();

// Before the Qt application object exists: when QT_QPA_PLATFORM names no
// platform and no display is reachable, selects the offscreen platform.
// Returns the reason (for a note on standard error) when it did, else empty.
std::string UseOffscreenWithoutDisplay();

}  // namespace platform
