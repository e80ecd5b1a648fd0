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

"$observe" --display "$display" --timeout 20 --modal-runs 2 --cycles 3 --modeless 5 \
  --modal-at 3 -- "$floor" >"$work/figures"

status=0
expect() {  # name, awk condition on the value
  local value
  value=$(sed -n "s/^$1=//p" "$work/figures")
  if [[ -z $value ]] || ! awk -v v="$value" "BEGIN { exit !($2) }"; then
    echo "FAIL: $1=${value:-<missing>}, wanted $2" >&2
    status=1
  fi
}
for name in startup_map_ms startup_ms modal_open_ms modal_close_ms modeless_open_ms \
            modeless_1_ms modeless_5_ms modal_with_3_open_ms close_ms; do
  expect "$name" "v > 0"
done
expect idle_rss_kib "v > 0"
expect exit_status "v == 0"
expect move_uncovered_px "v == 285 * (200 - 49)"
expect move_overpaint_px "v == 0"
expect server_pixmaps_per_dialog "v == 0"
[[ $status -eq 0 ]] || cat "$work/figures" >&2
exit $status
