#!/usr/bin/env bash
# Start-up and idle cost of Pellmont: the time from exec to the first shown main window, then
# the CPU time and resident memory of the running process over an idle period (30 s).
# Runs on its own virtual display with fresh HOME and XDG folders, so no user setting counts.
#   bench/startup.sh [path/to/pellmont]      (IDLE_SECONDS=30 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"
bin=${1:-$root/build/bin/pellmont}
idle=${IDLE_SECONDS:-30}

if [ "${PELLMONT_BENCH_INNER:-}" != 1 ]; then
  [ -x "$bin" ] || { echo "startup: $bin not found; build first (scripts/build)" >&2; exit 1; }
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "startup: $tool missing; run scripts/setup" >&2; exit 1; }
  done
  PELLMONT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin"
fi

tmp=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
use_fresh_home "$tmp"

now_ns() { date +%s%N; }
# utime + stime in clock ticks; fields counted after the ")" that ends the command name.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

start=$(now_ns)
"$bin" >/dev/null 2>&1 &
pid=$!
shown=""
deadline=$((start + 20000000000))
while [ "$(now_ns)" -lt "$deadline" ]; do
  kill -0 "$pid" 2>/dev/null || { echo "startup: pellmont exited early" >&2; exit 1; }
  if xdotool search --onlyvisible --name '^Pellmont$' >/dev/null 2>&1; then shown=$(now_ns); break; fi
  sleep 0.005
done
[ -n "$shown" ] || { echo "startup: no window within 20 s" >&2; exit 1; }
startup_ms=$(( (shown - start) / 1000000 ))

# Let start-up work settle before the idle window opens.
sleep 2
hz=$(getconf CLK_TCK)
t0=$(cpu_ticks "$pid")
sleep "$idle"
t1=$(cpu_ticks "$pid")
rss=$(status_kib "$pid" VmRSS)
hwm=$(status_kib "$pid" VmHWM)

awk -v ms="$startup_ms" -v d="$((t1 - t0))" -v hz="$hz" -v s="$idle" -v rss="$rss" -v hwm="$hwm" 'BEGIN {
  printf "startup_to_first_window_ms: %d\n", ms
  printf "idle_cpu_seconds: %.2f over %d s (%.2f %% of one core)\n", d / hz, s, 100 * d / hz / s
  printf "resident_memory_mib: %.1f (peak %.1f)\n", rss / 1024, hwm / 1024
}'
