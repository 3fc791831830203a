#!/usr/bin/env bash
# Double clicks as an X server delivers them: a private Xvfb, the designer
# window of double_click_probe on it, xdotool double-clicking the label, the
# band and the status line's free panel; each must open a property dialog.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
#   xvfb_double_click.sh <double_click_probe>
set -u
probe=$1
command -v xdotool >/dev/null || {
  echo "xdotool missing: skipped"
  exit 77
}
. "$(dirname "$0")/xvfb_display.sh"

failures=0
for target in element band panel; do
  out="$work/$target.out"
  timeout 20 "$probe" "$target" >"$out" 2>"$work/$target.err" &
  probe_pid=$!
  at=
  for _ in $(seq 100); do
    at=$(grep -m1 '^AT ' "$out" 2>/dev/null)
    [ -n "$at" ] && break
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$at" ]; then
    echo "$target: the window did not come up"
    cat "$work/$target.err"
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
    failures=$((failures + 1))
    continue
  fi
  read -r _ x y <<<"$at"
  timeout 10 xdotool mousemove --sync "$x" "$y" click --repeat 2 --delay 80 1
  wait "$probe_pid"
  status=$?
  dialog=$(sed -n 's/^DIALOG //p' "$out")
  if [ "$status" -eq 0 ] && [ -n "$dialog" ]; then
    echo "$target: double click at $x,$y opened $dialog"
  else
    echo "$target: double click at $x,$y opened no dialog (status $status)"
    cat "$work/$target.err"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
