#!/usr/bin/env bash
# CPU time and resident memory of Pellmont with one sidebar page shown, over a measuring window.
# Runs on its own virtual display with fresh HOME and XDG folders; clicks the page's sidebar row,
# lets it settle, then reads utime+stime of the process itself (children, such as the network
# recording's helper, are reported apart).
# LOAD=changing adds three processes that spin for 2 s and sleep for 2 s, in step, throughout.
#   bench/page-cpu.sh cpu|ram [path/to/pellmont]    (SECONDS_MEASURED=60, SHOT=file.png optional,
#                                                    LOAD=rest|changing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/window.sh
. "$root/bench/support/window.sh"
page=${1:-cpu}
bin=${2:-$root/build/bin/pellmont}
window=${SECONDS_MEASURED:-60}
load=${LOAD:-rest}
case "$load" in rest|changing) ;; *) echo "page-cpu: LOAD must be rest or changing" >&2; exit 1 ;; esac

case "$page" in
  cpu) row_y=250 ;;
  ram) row_y=${RAM_ROW_Y:-282} ;;
  *) echo "page-cpu: page must be cpu or ram" >&2; exit 1 ;;
esac

if [ "${PELLMONT_BENCH_INNER:-}" != 1 ]; then
  [ -x "$bin" ] || { echo "page-cpu: $bin not found; build first (scripts/build)" >&2; exit 1; }
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "page-cpu: $tool missing; run scripts/setup" >&2; exit 1; }
  done
  PELLMONT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$page" "$bin"
fi

# shellcheck source=support/load.sh
. "$root/bench/support/load.sh"
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"

tmp=$(mktemp -d)
pid=
trap 'kill "$pid" 2>/dev/null || true; stop_changing_load; wait 2>/dev/null || true; rm -rf "$tmp"' EXIT
use_fresh_home "$tmp"

# Fields counted after the ")" that ends the command name: utime stime cutime cstime.
own_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
child_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $14 + $15 }'; }
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

[ "$load" = changing ] && start_changing_load 3 2 2
"$bin" >/dev/null 2>&1 &
pid=$!
wait_for_window "$pid" page-cpu
sleep 1
xdotool mousemove 225 "$row_y" click 1
# Park the pointer off the window so no hover effect repaints.
sleep 0.3
xdotool mousemove 1599 999
sleep 5
[ -n "${SHOT:-}" ] && import -window root "$SHOT"

hz=$(getconf CLK_TCK)
t0=$(own_ticks "$pid"); c0=$(child_ticks "$pid")
sleep "$window"
t1=$(own_ticks "$pid"); c1=$(child_ticks "$pid")
rss=$(status_kib "$pid" VmRSS)
hwm=$(status_kib "$pid" VmHWM)

awk -v p="$page" -v l="$load" -v d="$((t1 - t0))" -v c="$((c1 - c0))" -v hz="$hz" -v s="$window" \
    -v rss="$rss" -v hwm="$hwm" 'BEGIN {
  printf "%s page (load: %s): %.2f s CPU over %d s (%.2f %% of one core); children %.2f s; RSS %.1f MiB (peak %.1f)\n",
    p, l, d / hz, s, 100 * d / hz / s, c / hz, rss / 1024, hwm / 1024
}'
