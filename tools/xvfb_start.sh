# Sourced: start_xvfb GEOMETRY LOG starts a private Xvfb and sets
# xvfb_display (":N") and xvfb_pid, or returns 1 when no server would start
# and answer. The number is picked at random far from the low ones: a
# server that is ending on a number another server has just taken unlinks
# that server's socket, and servers started with -displayfd all take the
# lowest free number. A server that does not answer leaves the next number
# to try. The server does not reset when its last client leaves: a client
# that connects in that moment (a program started right after another
# ended) is turned away, on a loaded machine one time in three.
start_xvfb() {
  xvfb_display=
  xvfb_pid=
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    xvfb_number=$((200 + $(od -An -N2 -tu2 /dev/urandom) % 30000))
    [ -e "/tmp/.X11-unix/X$xvfb_number" ] || [ -e "/tmp/.X$xvfb_number-lock" ] && continue
    Xvfb ":$xvfb_number" -noreset -screen 0 "$1" -nolisten tcp >"$2" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [ -S "/tmp/.X11-unix/X$xvfb_number" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    for _ in $(seq 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if DISPLAY=":$xvfb_number" xdotool getdisplaygeometry >/dev/null 2>&1; then
        xvfb_display=":$xvfb_number"
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  done
  return 1
}
