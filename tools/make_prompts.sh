#!/usr/bin/env bash
# Regenerates the voice prompts of the call dialogue (data/WAVE/*.Wav and
# data/WAVE/SPEAK/*.Wav) from data/prompts/texts.tsv, or checks the files.
#
#   tools/make_prompts.sh           regenerate every file (needs espeak-ng, sox)
#   tools/make_prompts.sh --check   verify every expected file (needs only od)
#
# The player converts each 16-bit sample to A-law at 8000 samples per second,
# so every file is a plain PCM WAVE, mono, 16 bit, 8000 Hz.
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
texts="$root/data/prompts/texts.tsv"
wave_dir="$root/data/WAVE"

# Longest acceptable prompt; the menu prompts repeat every 20 s.
max_seconds=12

# Every file the dialogue plays. The names are case-sensitive on Linux.
prompts=(PAUSE JINGLE PASSWORD WRONGPASS CALLBACK WELCOME WDIAL WBOOK BOOK
         BOOK1_9 CANCEL MENU MENU0 MENU1 DIAL CHOOSE PhoneNo MobileNo PrivatNo
         0FOUND CONNECT BEEP BUSY NOCONNECTION XNUMBER WHICH_MSN XEnter)
speak_units=(0 1 2 3 4 5 6 7 8 9 A B C D E F G H I J K L M N O P Q R S T U V W
             X Y Z CH SCH ST)

# Fixed voice settings so that a rerun gives the same files.
espeak_opts=(-v de -s 155 -p 45 -a 120 -g 1)
rate=8000

die() { echo "make_prompts: $*" >&2; exit 1; }

expected_files() {
  local n
  for n in "${prompts[@]}"; do echo "$n"; done
  for n in "${speak_units[@]}"; do echo "SPEAK/$n"; done
}

# Little-endian unsigned integer of $3 bytes at offset $2 of file $1.
le_uint() {
  local bytes
  bytes=$(od -An -tu1 -j "$2" -N "$3" -- "$1") || return 1
  local -a b=($bytes)
  [[ ${#b[@]} -eq $3 ]] || return 1
  local v=0 i
  for ((i = $3 - 1; i >= 0; i--)); do v=$(( v * 256 + b[i] )); done
  echo "$v"
}

tag_at() { od -An -c -j "$2" -N 4 -- "$1" | tr -d ' \n'; }

# Checks one file; prints "<seconds> <data bytes>" on success, a reason on failure.
check_file() {
  local f=$1 size
  [[ -f $f ]] || { echo "missing"; return 1; }
  size=$(stat -c %s -- "$f")
  (( size >= 44 )) || { echo "too short for a WAVE header ($size bytes)"; return 1; }
  [[ $(tag_at "$f" 0) == RIFF ]] || { echo "does not start with RIFF"; return 1; }
  [[ $(tag_at "$f" 8) == WAVE ]] || { echo "no WAVE tag"; return 1; }
  [[ $(tag_at "$f" 12) == "fmt" ]] || { echo "no fmt chunk at offset 12"; return 1; }
  local fmt_size tag channels srate bits
  fmt_size=$(le_uint "$f" 16 4); tag=$(le_uint "$f" 20 2)
  channels=$(le_uint "$f" 22 2); srate=$(le_uint "$f" 24 4); bits=$(le_uint "$f" 34 2)
  (( tag == 1 )) || { echo "format tag $tag, not PCM (1)"; return 1; }
  (( channels == 1 )) || { echo "$channels channels, not mono"; return 1; }
  (( srate == rate )) || { echo "sample rate $srate, not $rate"; return 1; }
  (( bits == 16 )) || { echo "$bits bits per sample, not 16"; return 1; }
  (( $(le_uint "$f" 32 2) == 2 )) || { echo "block align is not 2"; return 1; }
  (( $(le_uint "$f" 28 4) == 2 * rate )) || { echo "byte rate is not $((2 * rate))"; return 1; }
  # Walk the chunks behind the format chunk up to "data", as the reader does.
  local pos=$(( 20 + fmt_size )) id len data=-1
  while (( pos + 8 <= size )); do
    id=$(tag_at "$f" "$pos"); len=$(le_uint "$f" $((pos + 4)) 4)
    if [[ $id == data ]]; then data=$len; break; fi
    pos=$(( pos + 8 + len + (len & 1) ))
  done
  (( data >= 0 )) || { echo "no data chunk"; return 1; }
  (( data > 0 )) || { echo "empty data chunk"; return 1; }
  (( pos + 8 + data <= size )) || { echo "data chunk runs past the end of the file"; return 1; }
  (( data % 2 == 0 )) || { echo "odd data size $data"; return 1; }
  (( data <= max_seconds * 2 * rate )) ||
    { echo "longer than $max_seconds s ($((data / 2)) samples)"; return 1; }
  awk -v d="$data" -v r="$rate" 'BEGIN { printf "%.2f %d\n", d / (2 * r), d }'
}

run_check() {
  local name f out failed=0 count=0 total=0
  while read -r name; do
    f="$wave_dir/$name.Wav"
    if out=$(check_file "$f"); then
      count=$((count + 1)); total=$(( total + $(stat -c %s -- "$f") ))
      [[ -n ${VERBOSE:-} ]] && printf '%-18s %6s s\n' "$name.Wav" "${out% *}"
    else
      echo "FAIL WAVE/$name.Wav: $out" >&2; failed=1
    fi
  done < <(expected_files)
  (( failed == 0 )) || die "prompt check failed"
  echo "make_prompts: $count prompt files OK ($total bytes)"
}

require_tools() {
  local t
  for t in espeak-ng sox; do
    command -v "$t" >/dev/null 2>&1 ||
      die "'$t' is not installed (Debian: apt-get install $t); cannot generate the prompts"
  done
  espeak-ng --voices=de 2>/dev/null | awk '$2 == "de" { ok = 1 } END { exit !ok }' ||
    die "espeak-ng has no German voice (de)"
}

# Output format options for sox: 16-bit PCM mono WAVE at 8 kHz, no dither noise.
out_fmt=(-t wav -e signed-integer -b 16 -c 1 -r "$rate")

make_speech() {   # text, output
  local tmp=$work/speech.wav
  espeak-ng "${espeak_opts[@]}" -w "$tmp" -- "$1" || die "espeak-ng failed for: $1"
  # Telephone band, trimmed silence at both ends, a little headroom.
  sox -D -R "$tmp" "${out_fmt[@]}" "$2" \
    highpass 250 lowpass 3400 \
    silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse \
    rate -v "$rate" gain -n -3 || die "sox failed on speech for $2"
}

make_silence() {  # seconds, output
  sox -D -R -n "${out_fmt[@]}" "$2" trim 0 "$1" || die "sox failed on silence for $2"
}

make_tone() {     # synth arguments, output
  local -a args=($1)
  sox -D -R -n "${out_fmt[@]}" "$2" synth "${args[@]}" fade t 0.01 0 0.02 gain -n -6 ||
    die "sox failed on tone for $2"
}

make_jingle() {   # output: a short rising three-note chime
  local i notes=(523.25 659.26 783.99 1046.50) parts=()
  for i in "${!notes[@]}"; do
    sox -D -R -n "${out_fmt[@]}" "$work/note$i.wav" \
      synth 0.18 sine "${notes[$i]}" fade t 0.01 0.18 0.08 ||
      die "sox failed on jingle"
    parts+=("$work/note$i.wav")
  done
  sox -D -R "${parts[@]}" "${out_fmt[@]}" "$1" gain -n -6 || die "sox failed on jingle"
}

run_generate() {
  require_tools
  [[ -f $texts ]] || die "text table $texts not found"
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  mkdir -p "$wave_dir/SPEAK"
  declare -A seen=()
  local name kind arg out
  while IFS=$'\t' read -r name kind arg || [[ -n $name ]]; do
    [[ -z $name || $name == \#* ]] && continue
    out="$wave_dir/$name.Wav"
    case $kind in
      speech)  [[ -n $arg ]] || die "no text for $name"; make_speech "$arg" "$out" ;;
      silence) make_silence "$arg" "$out" ;;
      tone)    make_tone "$arg" "$out" ;;
      jingle)  make_jingle "$out" ;;
      *)       die "unknown kind '$kind' for $name in $texts" ;;
    esac
    seen[$name]=1
  done < "$texts"
  local missing=()
  while read -r name; do [[ -n ${seen[$name]:-} ]] || missing+=("$name"); done < <(expected_files)
  (( ${#missing[@]} == 0 )) || die "no entry in $texts for: ${missing[*]}"
  run_check
}

case ${1:-} in
  --check) run_check ;;
  "")      run_generate ;;
  -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' ;;
  *)       die "unknown option '$1' (use --check or no option)" ;;
esac
