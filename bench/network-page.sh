#!/usr/bin/env bash
# Pellmont's Network page beside btop at its default refresh, over the same windows: first with
# a month of recorded history (bench/usage-history-db.py: 5 applications x 20 addresses x every
# minute of 30 days, 4.3 million rows) on the 30D range, then with an empty history. For the
# month it also times a click from 24H to 30D to the redrawn bar graph
# (bench/history-range-switch.py). Pellmont runs on a virtual display with fresh HOME and XDG
# folders and default settings; btop in a pseudo-terminal of its own with a fresh HOME. CPU is
# utime+stime of the process and its reaped children (the flow helper) as a share of one core;
# resident size is Pellmont's at the end of the window. The CPU page, measured the same way, is
# the reference the Network page is held to.
#   bench/network-page.sh [path/to/pellmont]    (SECONDS_MEASURED=60, CLICKS=6, ROUNDS=1)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin/pellmont}
window=${SECONDS_MEASURED:-60}
clicks=${CLICKS:-6}
rounds=${ROUNDS:-1}

if [ "${PELLMONT_BENCH_INNER:-}" != 1 ]; then
  [ -x "$bin" ] || { echo "network-page: $bin not found; build first (scripts/build)" >&2; exit 1; }
  "$root/scripts/setup" btop  # the peer measured beside Pellmont
  for tool in xvfb-run xdotool btop; do
    command -v "$tool" >/dev/null || { echo "network-page: $tool missing; run scripts/setup" >&2; exit 1; }
  done
  PELLMONT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin"
fi

# shellcheck source=support/btop.sh
. "$root/bench/support/btop.sh"
# shellcheck source=support/window.sh
. "$root/bench/support/window.sh"
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"

tmp=$(mktemp -d)
pid= btop= btop_host=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_btop
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:

status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# Places in the 1280 x 860 window, centred on the 1600 x 1000 screen.
network_row=(225 582) cpu_row=(225 250)
range_y=624 day_x=1107 month_x=1205
graph=(602 700 626 136)

/usr/bin/python3 "$root/bench/usage-history-db.py" "$tmp/month.sqlite" 30 5 20 >&2

start_btop "$tmp/btop"

hz=$(getconf CLK_TCK)
# One round: Pellmont with the given history, Network page on 30D (or the CPU page), cost
# beside btop.
measure() {
  local label=$1 history=$2 dir=$tmp/$1 row=("${network_row[@]}")
  [ "$label" = cpu-page ] && row=("${cpu_row[@]}")
  use_fresh_home "$dir"
  mkdir -p "$XDG_DATA_HOME/Pellmont"
  chmod 700 "$XDG_DATA_HOME/Pellmont"
  [ -n "$history" ] && cp "$history" "$XDG_DATA_HOME/Pellmont/network-usage.sqlite"
  "$bin" >"$dir.log" 2>&1 &
  pid=$!
  wait_for_window "$pid" network-page "$dir.log"
  sleep 1
  xdotool mousemove "${row[@]}" click 1
  sleep 0.3
  xdotool mousemove 1599 999  # off the window, so no hover repaints
  sleep 5
  local switch=
  if [ "$label" = cpu-page ]; then
    :
  elif [ -n "$history" ]; then
    switch=$(/usr/bin/python3 "$root/bench/history-range-switch.py" "$clicks" "$day_x" "$month_x" "$range_y" "${graph[@]}")
  else
    xdotool mousemove "$month_x" "$range_y" click 1
    sleep 0.3
    xdotool mousemove 1599 999
  fi
  sleep 5
  [ -n "${SHOT:-}" ] && /usr/bin/python3 "$root/bench/history-range-switch.py" --shot "$SHOT-$label.png"
  local p0 c0 b0 p1 c1 b1 rss hwm
  p0=$(ticks "$pid"); c0=$(child_ticks "$pid"); b0=$(ticks "$btop")
  sleep "$window"
  p1=$(ticks "$pid"); c1=$(child_ticks "$pid"); b1=$(ticks "$btop")
  rss=$(status_kib "$pid" VmRSS); hwm=$(status_kib "$pid" VmHWM)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  awk -v l="$label" -v p="$((p1 - p0))" -v c="$((c1 - c0))" -v b="$((b1 - b0))" -v hz="$hz" -v s="$window" \
      -v rss="$rss" -v hwm="$hwm" 'BEGIN {
    pc = 100 * p / hz / s; cc = 100 * c / hz / s; bc = 100 * b / hz / s
    printf "  %-14s Pellmont %.2f %% of one core (children %.2f), btop %.2f %%: ratio %.2f; RSS %.1f MiB (peak %.1f)\n",
      l, pc, cc, bc, (bc > 0 ? pc / bc : 0), rss / 1024, hwm / 1024
  }'
  [ -n "$switch" ] && echo "  $label: $switch"
  return 0
}

echo "Network page on 30D; btop and Pellmont over the same $window s, children included"
for _ in $(seq "$rounds"); do
  measure month "$tmp/month.sqlite"
  measure empty ""
  measure cpu-page ""
done
