#!/usr/bin/env bash
# A band's type caption on a real X server: a private Xvfb, the designer
# window of band_caption_probe on it, grabbed from the server with the
# caption and without it. The pictures stay in $TELVANTO_SHOT_DIR when set.
# Exit 77 (skipped) when Xvfb is missing.
#   xvfb_band_caption.sh <band_caption_probe>
set -u
probe=$1
. "$(dirname "$0")/xvfb_display.sh"

pictures=${TELVANTO_SHOT_DIR:-$work}
timeout 30 "$probe" "$pictures"
