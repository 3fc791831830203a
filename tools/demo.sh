#!/bin/sh
# The whole road, each program in its own process, in a fresh folder (with
# its own bus, display and runtime folder, so it runs beside a call server
# the user already runs): a call
# on the simulated exchange, its record in DATA/PhoneLog.tlk, the report
# window shown through automation (which rebuilds the report database from
# the text tables) and the stored phone-log report printed to a PDF.
#
#   tools/demo.sh BUILD-DIR [--check]
#
# With --check (the ctest) the folder is removed at the end and the script
# also checks that none of its processes is left. The last line is
# "PDF: <path>".
set -u
BUILD=$(cd "${1:-build}" && pwd) || exit 1
CHECK=${2:-}
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d /tmp/telvanto-demo-XXXXXX)
STEP=start
PIDS=""

step() {
  STEP=$1
  echo "== $STEP"
}
fail() {
  echo "demo: step \"$STEP\" failed${1:+: $1}" >&2
  if [ -n "${xvfb_pid:-}" ]; then
    state="gone"
    alive "$xvfb_pid" && state="running"
    sock="missing"
    [ -S "/tmp/.X11-unix/X${xvfb_number:-}" ] && sock="there"
    answer=$(env DISPLAY="${xvfb_display:-}" xdotool getdisplaygeometry 2>&1)
    echo "demo: its X server (pid $xvfb_pid, display ${xvfb_display:-none}) is $state, its socket $sock; asked now: $answer" >&2
  fi
  for log in "$WORK"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
# Waits up to $1 seconds for the command to succeed.
wait_for() {
  n=$(($1 * 10))
  shift
  while [ "$n" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    n=$((n - 1))
  done
  return 1
}
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# Ends the script's own processes, newest first.
cleanup() {
  # An X server still being started is the script's too (ended last).
  case " $PIDS " in *" ${xvfb_pid:-} "*) ;; *) PIDS="$PIDS ${xvfb_pid:-}" ;; esac
  for pid in $PIDS; do
    alive "$pid" && kill "$pid" 2>/dev/null
  done
  for pid in $PIDS; do
    wait_for 5 gone "$pid" || kill -9 "$pid" 2>/dev/null
  done
  if [ "$CHECK" = --check ] && [ "$STEP" = done ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
started() { PIDS="$1 $PIDS"; }

step "programs and tools"
for p in "$BUILD/callserver/telvanto" "$BUILD/plugin/tlkreport" "$BUILD/sim/isdn-exchange" \
  "$BUILD/sim/isdn-exchange-ctl" "$BUILD/tools/automation_call/automation-call" "$BUILD/tools/gdftool/gdftool" \
  "$BUILD/tests/callserver/telvanto_example_settings"; do
  [ -x "$p" ] || fail "not built: $p (./run build)"
done
for t in Xvfb xdotool dbus-daemon gdbus pdftotext; do
  command -v "$t" >/dev/null || fail "$t is missing (./run setup)"
done
FIXTURE="$SRC/data/reports/Anrufliste.2Tl"
[ -f "$FIXTURE" ] || fail "no stored report $FIXTURE"

step "folders"
PROGRAM="$WORK/program/"
mkdir -p "$PROGRAM" "$WORK/home" "$WORK/pdf" "$WORK/xdg" "$WORK/registry" "$WORK/win" || fail
# The call server allows one instance per runtime folder: the demo's own
# lets it run beside a call server the user already runs.
mkdir -m 700 "$WORK/runtime" || fail
cp -r "$SRC/data/INITDATA" "$SRC/data/WAVE" "$PROGRAM" || fail

step "display"
# The activated tlkreport inherits the bus's environment: what it needs is
# exported before the bus starts, and it gets a real (virtual) screen.
unset QT_QPA_PLATFORM
. "$SRC/tools/xvfb_start.sh"
start_xvfb 1280x1024x24 "$WORK/xvfb.log" || fail "no Xvfb display could be started"
started "$xvfb_pid"
DISPLAY=$xvfb_display
export DISPLAY
export TELVANTO_PROGRAM_DIR="$PROGRAM" TELVANTO_PDF_DIR="$WORK/pdf" TELVANTO_NO_SYSTEM_PRINTERS=1
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/xdg" XDG_CONFIG_HOME="$WORK/home/.config"
export TELVANTO_REGISTRY_DIR="$WORK/registry" TELVANTO_WINDIR="$WORK/win"
export XDG_RUNTIME_DIR="$WORK/runtime"

step "session bus"
dbus-daemon --session --nofork --print-address=3 3>"$WORK/bus" 2>"$WORK/bus.log" &
started $!
wait_for 20 test -s "$WORK/bus" || fail "no bus address"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS

step "simulated exchange"
"$BUILD/sim/isdn-exchange" --port 0 --control "$WORK/exchange.sock" --capi20rc "$WORK/home" --quiet \
  >"$WORK/exchange.log" 2>&1 &
started $!
wait_for 20 test -S "$WORK/exchange.sock" || fail "the exchange did not start"
wait_for 10 test -s "$WORK/home/.capi20rc" || fail "no .capi20rc"
CTL() { "$BUILD/sim/isdn-exchange-ctl" --control "$WORK/exchange.sock" "$@"; }

step "register tlkreport"
"$BUILD/plugin/tlkreport" /REGSERVER >"$WORK/regserver.log" 2>&1 || fail
step "settings"
"$BUILD/tests/callserver/telvanto_example_settings" "$PROGRAM" >"$WORK/settings.log" 2>&1 || fail
printf '[Printer]\r\nPrinterName=PDF\r\n' >"$PROGRAM/BRDESIGN.INI"
# The router table that tlkreport's router window opens (as in the README).
printf 'Nummer:C:20:Sort:\r\nInformation:C:40::\r\nCallByCall:C:20::\r\nSperren:I:0::\r\nPreisProMin:N:0::\r\nEinheitInSec:I:0::\r\n~\r\n030,Berlin,01070,0,0.02,60,\r\n' \
  >"$WORK/SimpleRouter.tlk"

step "call server"
TELVANTO_HEADLESS=1 "$BUILD/callserver/telvanto" /H >"$WORK/telvanto.log" 2>&1 &
started $!
wait_for 30 grep -q "bereit" "$WORK/telvanto.log" || fail "telvanto did not get ready"
cp "$FIXTURE" "$WORK/SimpleRouter.tlk" "$PROGRAM/DATA/" || fail

step "a call"
# The caller keys the PIN and a number, the far end answers, the caller hangs up.
CTL call 0171555 100 >/dev/null || fail "call"
CTL wait connected c1 >/dev/null || fail "connected c1"
CTL keys c1 1234# >/dev/null || fail "PIN"
CTL wait keyed c1 >/dev/null || fail "keyed"
CTL keys c1 0301111# >/dev/null || fail "number"
CTL wait connected c2 >/dev/null || fail "connected c2"
sleep 2
CTL hangup c1 >/dev/null || fail "hangup"
step "the call's record"
wait_for 20 grep -q "0171555" "$PROGRAM/DATA/PhoneLog.tlk" || fail "no record in DATA/PhoneLog.tlk"
tail -n 1 "$PROGRAM/DATA/PhoneLog.tlk"

step "Execute"
"$BUILD/tools/automation_call/automation-call" TlkReport.TlkReportApplication Execute || fail
REPORT_PID=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID TlkReport.TlkReportApplication 2>/dev/null |
  sed 's/.*uint32 \([0-9]*\).*/\1/')
[ -n "$REPORT_PID" ] || fail "tlkreport does not serve TlkReport.TlkReportApplication"
started "$REPORT_PID"
wait_for 20 xdotool search --name "^Telvanto Report$" || fail "no report window"
WINDOW=$(xdotool search --name "^Telvanto Report$" | head -n 1)

step "print (Alt+D)"
xdotool windowfocus --sync "$WINDOW" || fail "focus"
xdotool key --window "$WINDOW" alt+d || fail
PDF="$WORK/pdf/Anrufliste.pdf"
wait_for 60 test -s "$WORK/pdf/Anrufliste.json" || fail "no PDF and sidecar in $WORK/pdf"
test -s "$PDF" || fail "no $PDF"

step "done (Alt+F)"
xdotool windowfocus --sync "$WINDOW" || fail "focus"
xdotool key --window "$WINDOW" alt+f || fail
wait_for 10 gone "$REPORT_PID" || fail "tlkreport did not end"

step "the report database"
"$BUILD/tools/gdftool/gdftool" "$PROGRAM/DATA/PrivateTlkReport.gdf" dump PhoneLog >"$WORK/dump.txt" 2>&1 || fail
grep -q "0171555" "$WORK/dump.txt" || fail "the call is not in the database's PhoneLog"
grep "0171555" "$WORK/dump.txt" | head -n 1

step "the PDF"
pdftotext -layout "$PDF" "$WORK/report.txt" || fail
grep -q "Anrufliste" "$WORK/report.txt" || fail "no title"
grep -q "0171555" "$WORK/report.txt" || fail "the call is not in the PDF"
grep "0171555" "$WORK/report.txt"

step "no process left"
ALL=$PIDS
trap - EXIT
STEP=done
cleanup
for pid in $ALL; do
  alive "$pid" && fail "process $pid is left"
done
echo "PDF: $PDF"
