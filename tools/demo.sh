#!/bin/sh
# One call end to end on the simulated exchange (see tests/callserver/call_demo.cpp).
BUILD=${1:-build}
DEMO="$BUILD/tests/callserver/telvanto_call_demo"
[ -x "$DEMO" ] || { echo "demo not built: $DEMO" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
if command -v dbus-run-session >/dev/null 2>&1; then
  dbus-run-session -- "$DEMO" 2>&1 | grep -v 'CapiDebug\|dbus-daemon'
  exit 0
fi
exec "$DEMO"
