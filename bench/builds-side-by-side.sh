#!/usr/bin/env bash
# Several builds of Pellmont on the CPU page at the same time, each on a virtual display of its
# own with fresh HOME and XDG folders and default settings, under one load, measured over the
# same window: utime+stime of each process and its reaped children, as a share of one core.
# One build measured alone varies by a quarter from run to run on a shared machine; builds
# measured side by side see the same load and the same machine, so their ratio holds far
# better. Give one build twice to see the spread between two copies.
#   bench/builds-side-by-side.sh old/pellmont new/pellmont [...]
#     (SECONDS_MEASURED=60, DELAY=5: seconds on the page before the window, 62 for a full
#      history; LOAD=changing|rest)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
window=${SECONDS_MEASURED:-60}
delay=${DELAY:-5}
load=${LOAD:-changing}
case "$load" in rest|changing) ;; *) echo "builds-side-by-side: LOAD must be rest or changing" >&2; exit 1 ;; esac
[ $# -ge 2 ] || { echo "usage: bench/builds-side-by-side.sh build1/pellmont build2/pellmont [...]" >&2; exit 1; }
for bin in "$@"; do
  [ -x "$bin" ] || { echo "builds-side-by-side: $bin not found" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "builds-side-by-side: $tool missing; run scripts/setup" >&2; exit 1; }
done

# shellcheck source=support/load.sh
. "$root/bench/support/load.sh"
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"

tmp=$(mktemp -d)
displays=() xservers=() pids=()
cleanup() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null || true
  stop_changing_load
  [ ${#xservers[@]} -gt 0 ] && kill "${xservers[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:

for i in $(seq $#); do
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xservers+=($!)
  read -r -t 10 -u "$fd" number || { echo "builds-side-by-side: Xvfb did not start" >&2; exit 1; }
  exec {fd}<&-
  displays+=(":$number")
done

[ "$load" = changing ] && start_changing_load 3 2 2

i=0
for bin in "$@"; do
  home=$tmp/home-$i
  (
    export DISPLAY=${displays[$i]}
    use_fresh_home "$home"
    exec "$bin" >"$tmp/log-$i" 2>&1
  ) &
  pids+=($!)
  i=$((i + 1))
done
for i in "${!pids[@]}"; do
  for _ in $(seq 400); do
    DISPLAY=${displays[$i]} xdotool search --onlyvisible --name '^Pellmont$' >/dev/null 2>&1 && break
    kill -0 "${pids[$i]}" 2>/dev/null || { echo "builds-side-by-side: build $((i + 1)) exited" >&2; cat "$tmp/log-$i" >&2; exit 1; }
    sleep 0.05
  done
done
sleep 1
for i in "${!pids[@]}"; do
  DISPLAY=${displays[$i]} xdotool mousemove 225 250 click 1
  sleep 0.1
  DISPLAY=${displays[$i]} xdotool mousemove 1599 999  # off the window, so no hover repaints
done
sleep "$delay"

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }
start=()
for pid in "${pids[@]}"; do start+=("$(ticks "$pid")"); done
sleep "$window"
echo "load: $load; $# builds side by side over the same $window s, children included"
i=0
for bin in "$@"; do
  used=$(($(ticks "${pids[$i]}") - ${start[$i]}))
  awk -v bin="$bin" -v t="$used" -v hz="$hz" -v s="$window" \
    'BEGIN { printf "  %s: %.3f %% of one core\n", bin, 100 * t / hz / s }'
  i=$((i + 1))
done
