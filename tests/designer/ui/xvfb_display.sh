# Sourced by the designer's Xvfb tests: a private Xvfb on a display number
# nobody uses, DISPLAY and QT_QPA_PLATFORM=xcb exported for it, and $work, a
# folder of the test's own. Server and folder go when the script ends.
# Exits 77 (skipped) when Xvfb is missing, 1 when no server would start.
command -v Xvfb >/dev/null || {
  echo "Xvfb missing: skipped"
  exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tv-xvfb-XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/../../../tools/xvfb_start.sh"
start_xvfb 1280x800x24 "$work/xvfb.log" || {
  echo "no Xvfb display could be started"
  cat "$work/xvfb.log"
  exit 1
}
export DISPLAY=$xvfb_display QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
