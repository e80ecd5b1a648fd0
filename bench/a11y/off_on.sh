# Sourced by scripts/bench with --accessibility: the observer's session of
# build/tamsery with the desktop's accessibility off (no session bus: the
# bridge gives up when the loop first waits), then on (a private session bus,
# at-spi2-core's launcher with IsEnabled, the registry, and a client that
# listens to every event, as a screen reader does). The runs off come first:
# the launcher publishes its bus on the display, where they would find it.
# Uses observe() and its session "a11y", $work, $runs, $build, $plain and
# $pids of scripts/bench; writes its table to $work/accessibility.md.

echo "accessibility off" >&2
for run in $(seq "$runs"); do
  observe a11y_off a11y "$run" "${ours_command[@]}"
done

a11y_home=$work/a11y
mkdir -p "$a11y_home/runtime"
chmod 700 "$a11y_home/runtime"
exec {busfd}< <(exec dbus-daemon --nofork --config-file tests/support/a11y/session-bus.conf \
  --address="unix:dir=$a11y_home" --print-address=1)
a11y_bus=$!
read -r -t 30 -u "$busfd" a11y_address
a11y_env=(env HOME="$a11y_home" XDG_RUNTIME_DIR="$a11y_home/runtime" GSETTINGS_BACKEND=memory
  DBUS_SESSION_BUS_ADDRESS="$a11y_address" DISPLAY="$plain")
"${a11y_env[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 \
  >/dev/null 2>&1 &
a11y_launcher=$!
exec {listenfd}< <(exec "${a11y_env[@]}" NO_AT_BRIDGE=1 /usr/bin/python3 bench/a11y/listener.py \
  2>/dev/null)
a11y_listener=$!
read -r -t 30 -u "$listenfd" _ || echo "  the listening client did not start" >&2
pids+=("$a11y_listener" "$a11y_launcher" "$a11y_bus")

on_command=("${a11y_env[@]}" "$build/tamsery")
echo "accessibility on" >&2
observe a11y_on a11y warmup "${on_command[@]}"
for run in $(seq "$runs"); do
  observe a11y_on a11y "$run" "${on_command[@]}"
done
kill "$a11y_listener" 2>/dev/null || true
read -r -t 10 -u "$listenfd" a11y_heard || a11y_heard=
kill "$a11y_launcher" "$a11y_bus" 2>/dev/null || true

for run in $(seq "$runs"); do
  for name in a11y_off a11y_on; do
    [[ -f $work/$name.a11y.$run ]] &&
      sed "s/^\([^=]*\)=\(.*\)$/$name $run \1 \2/" "$work/$name.a11y.$run"
  done
done | awk -v runs="$runs" '
{ value[$1, $3, ++count[$1, $3]] = $4 + 0 }
function median(name, key,    n, i, j, swap, list) {
  n = count[name, key]
  if (!n) return ""
  for (i = 1; i <= n; i++) list[i] = value[name, key, i]
  for (i = 2; i <= n; i++)
    for (j = i; j > 1 && list[j - 1] > list[j]; j--) { swap = list[j]; list[j] = list[j - 1]; list[j - 1] = swap }
  return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
}
function row(label, key, digits,    off, on) {
  off = median("a11y_off", key); on = median("a11y_on", key)
  printf "| %s | %s | %s | %s |\n", label, off == "" ? "-" : sprintf("%." digits "f", off),
         on == "" ? "-" : sprintf("%." digits "f", on),
         (off > 0 && on != "") ? sprintf("%.2f", on / off) : "-"
}
END {
  printf "| figure (median of %d runs) | accessibility off | on, a client listening | on / off |\n", runs
  print "|---|---:|---:|---:|"
  row("start-up to first painted frame (ms)", "startup_ms", 2)
  row("click to \"Modal Dialog\" painted (ms)", "modal_open_ms", 3)
  row("click to \"Modeless Dialog\" painted (ms)", "modeless_open_ms", 3)
  row("close request to process exit (ms)", "close_ms", 2)
  row("idle RSS (KiB)", "idle_rss_kib", 0)
  row("client private memory per open modeless dialog (bytes)", "modeless_private_bytes_per_dialog", 0)
  row("private memory per dialog opened and ended (bytes)", "cycle_private_bytes_per_dialog", 0)
}' >"$work/accessibility.md"
echo "
The listening client heard ${a11y_heard:-an unknown number of} events from the runs with accessibility on." >>"$work/accessibility.md"
cat "$work/accessibility.md"

if [[ $write_readme == yes ]]; then
  a11y_begin='<!-- accessibility:begin -->'
  a11y_end='<!-- accessibility:end -->'
  {
    echo "Command: \`$command_line\`, $(date -u +%Y-%m-%d)."
    echo
    cat "$work/accessibility.md"
  } >"$work/accessibility-section.md"
  if ! grep -qF "$a11y_begin" bench/README.md; then
    printf '\n## Accessibility off and on (scripts/bench --accessibility)\n\n%s\n%s\n' \
      "$a11y_begin" "$a11y_end" >>bench/README.md
  fi
  awk -v begin="$a11y_begin" -v end="$a11y_end" -v section="$work/accessibility-section.md" '
    $0 == begin { print; while ((getline line < section) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }' bench/README.md >"$work/readme-a11y" && cp "$work/readme-a11y" bench/README.md
fi
