#!/usr/bin/env bash
# A folder of the tree whose CMakeLists.txt is missing must stop the
# configure step: otherwise a library or a whole test program drops out of
# the build and the test count just shrinks.
#   missing_folder_list_test.sh SOURCE_DIR
# Each case configures a copy of the tree made of links to the sources, with
# one folder's list left out; the intact copy must configure.
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv-missing-list-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# mirror TREE FOLDER: TREE mirrors the source with FOLDER's CMakeLists.txt
# left out (FOLDER empty: the whole tree intact).
mirror() {
  local tree=$1 folder=$2 from=$src to=$1 part entry
  mkdir -p "$tree"
  local rest=$folder
  while :; do
    part=${rest%%/*}
    for entry in "$from"/* "$from"/.[!.]*; do
      [ -e "$entry" ] || continue
      case $(basename "$entry") in build|build-*|.git) [ "$from" = "$src" ] && continue ;; esac
      [ -n "$rest" ] && [ "$(basename "$entry")" = "$part" ] && continue
      [ -z "$rest" ] && [ -n "$folder" ] && [ "$(basename "$entry")" = CMakeLists.txt ] && continue
      ln -s "$entry" "$to/$(basename "$entry")"
    done
    [ -n "$rest" ] || break
    from=$from/$part
    to=$to/$part
    mkdir -p "$to"
    [ "$rest" = "$part" ] && rest="" || rest=${rest#*/}
  done
}

configure() {
  cmake -S "$1" -B "$1/.build" -G Ninja -DTELVANTO_BENCH=ON >"$1.log" 2>&1
}

status=0
mirror "$scratch/intact" ""
if ! configure "$scratch/intact"; then
  echo "the intact copy does not configure:" >&2
  tail -20 "$scratch/intact.log" >&2
  exit 1
fi

cases=(designer designer/ui tests/report bench/lists)
for folder in "${cases[@]}"; do
  mirror "$scratch/case-${folder//\//_}" "$folder"
done
pids=()
for folder in "${cases[@]}"; do
  configure "$scratch/case-${folder//\//_}" &
  pids+=($!)
done
for i in "${!cases[@]}"; do
  folder=${cases[$i]}
  log=$scratch/case-${folder//\//_}.log
  if wait "${pids[$i]}"; then
    echo "FAIL: the configure step passed without $folder/CMakeLists.txt" >&2
    status=1
  elif ! tr -s ' \n' '  ' <"$log" | grep -q "/$folder does not contain a CMakeLists.txt"; then
    echo "FAIL: the configure step failed without naming $folder:" >&2
    grep -m5 -A3 'CMake Error' "$log" >&2 || tail -20 "$log" >&2
    status=1
  else
    echo "ok: without $folder/CMakeLists.txt the configure step fails"
  fi
done
exit "$status"
