#!/bin/sh
# The demo while another call server of the same user runs (as the README's
# first call leaves one running): the demo keeps to a runtime folder of its
# own, succeeds, and the other server is left running.
#
#   tests/plugin/demo_beside_call_server.sh BUILD-DIR
set -u
BUILD=$(cd "$1" && pwd) || exit 1
SRC=$(cd "$(dirname "$0")/../.." && pwd)
RUN=$(mktemp -d /tmp/telvanto-beside-XXXXXX)
OTHER=""
finish() {
  [ -n "$OTHER" ] && kill "$OTHER" 2>/dev/null && wait "$OTHER" 2>/dev/null
  rm -rf "$RUN"
}
trap finish EXIT
fail() {
  echo "demo beside a call server: $1" >&2
  [ -s "$RUN/other.log" ] && { echo "--- the other call server" >&2; tail -n 20 "$RUN/other.log" >&2; }
  exit 1
}

# The user's call server, in the runtime folder the demo inherits.
mkdir -m 700 "$RUN/runtime" && mkdir -p "$RUN/program" "$RUN/home" || fail "folders"
cp -r "$SRC/data/INITDATA" "$RUN/program/" || fail "templates"
export XDG_RUNTIME_DIR="$RUN/runtime"
HOME="$RUN/home" TELVANTO_HEADLESS=1 TELVANTO_PROGRAM_DIR="$RUN/program/" \
  "$BUILD/callserver/telvanto" /H >"$RUN/other.log" 2>&1 &
OTHER=$!
n=300
until grep -q "bereit" "$RUN/other.log" 2>/dev/null; do
  kill -0 "$OTHER" 2>/dev/null || fail "the other call server ended"
  n=$((n - 1))
  [ "$n" -gt 0 ] || fail "the other call server did not get ready"
  sleep 0.1
done

sh "$SRC/tools/demo.sh" "$BUILD" --check >"$RUN/demo.log" 2>&1
rc=$?
tail -n 1 "$RUN/demo.log"
[ "$rc" = 0 ] || { cat "$RUN/demo.log" >&2; fail "the demo failed"; }
kill -0 "$OTHER" 2>/dev/null || fail "the other call server did not survive the demo"
echo "the other call server (process $OTHER) still runs"
