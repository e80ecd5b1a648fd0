#!/usr/bin/env bash
# Runs the observer's whole session against the floor on a private Xvfb, with
# few dialogs, and checks that every figure is there and that those the floor
# fixes by construction come out as they must: it exits with 0, repaints
# exactly what a moved dialog uncovered and holds no pixmap.
# Usage: floor_session_test.sh OBSERVE FLOOR
set -euo pipefail
observe=$1
floor=$2
work=$(mktemp -d)
# Xvfb writes its display number once it accepts connections.
exec {displayfd}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
if ! read -r -t 20 -u "$displayfd" number; then
  echo "Xvfb did not start" >&2
  exit 1
fi
display=:$number

status=0
expect() {  # figures file, name, awk condition on the value
  local value
  value=$(sed -n "s/^$2=//p" "$1")
  if [[ -z $value ]] || ! awk -v v="$value" "BEGIN { exit !($3) }"; then
    echo "FAIL: $2=${value:-<missing>} in $(basename "$1"), wanted $3" >&2
    status=1
  fi
}
common() {  # figures file
  for name in startup_map_ms startup_ms modal_open_ms modal_close_ms modeless_open_ms \
              modeless_1_ms modeless_5_ms modal_with_2_open_ms modal_with_3_open_ms close_ms \
              idle_rss_kib; do
    expect "$1" "$name" "v > 0"
  done
  expect "$1" exit_status "v == 0"
  expect "$1" move_overpaint_px "v == 0"
  expect "$1" server_pixmaps_per_dialog "v == 0"
}

"$observe" --display "$display" --timeout 20 --modal-runs 2 --cycles 3 --modeless 5 \
  --modal-at 2,3 -- "$floor" >"$work/plain" || status=1
common "$work/plain"
expect "$work/plain" window_manager "v == 0"
expect "$work/plain" move_uncovered_px "v == 285 * (200 - 49)"

# The same under openbox: the observer follows the windows in its frames.
if command -v openbox >/dev/null; then
  DISPLAY=$display openbox --sm-disable >"$work/openbox.log" 2>&1 &
  openbox=$!
  trap 'kill "$openbox" "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
  "$observe" --display "$display" --window-manager --timeout 20 --modal-runs 2 --cycles 3 \
    --modeless 5 --modal-at 2,3 -- "$floor" >"$work/managed" || status=1
  common "$work/managed"
  expect "$work/managed" window_manager "v == 1"
fi
if [[ $status -ne 0 ]]; then
  cat "$work"/plain "$work"/managed >&2 2>/dev/null || true
fi
exit $status
