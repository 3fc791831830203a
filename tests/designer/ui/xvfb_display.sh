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

# A number picked at random far from the low ones (a server ending on a
# number another has just taken unlinks that one's socket); a server that
# fails to start leaves the next number to try.
display=
for _ in $(seq 20); do
  n=$((200 + $(od -An -N2 -tu2 /dev/urandom) % 30000))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
[ -n "$display" ] || {
  echo "no Xvfb display could be started"
  cat "$work/xvfb.log"
  exit 1
}
export DISPLAY=$display QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
