#!/usr/bin/env bash
# Pellmont's CPU page and RAM page beside btop at its default refresh, with EXTRA sleeping
# processes added to the machine. btop (from Debian, installed here when missing) runs in a
# pseudo-terminal of its own with a fresh HOME, so its defaults apply; Pellmont runs on a virtual
# display with fresh HOME and XDG folders and default settings. Both are measured over the same
# window: utime+stime of the process and its reaped children, as a share of one core.
# With BEFORE set to another build of pellmont, that build is measured the same way in the same
# run, after this one, beside the same btop (for a change's cost: before and after, each as a
# ratio to btop). PAGES picks the pages. LOAD=changing adds three processes that spin for 2 s and
# sleep for 2 s, in step, throughout (the figures count and the graph moves while the process
# list keeps its rows); LOAD=rest (the default) adds none.
#   bench/pages-vs-btop.sh [path/to/pellmont]   (EXTRA=2000, SECONDS_MEASURED=60, PAGES="cpu ram",
#                                                BEFORE=path/to/older/pellmont, LOAD=rest|changing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/bin/pellmont}
window=${SECONDS_MEASURED:-60}
extra=${EXTRA:-2000}
pages=${PAGES:-cpu ram}
before=${BEFORE:-}
load=${LOAD:-rest}
case "$load" in rest|changing) ;; *) echo "pages-vs-btop: LOAD must be rest or changing" >&2; exit 1 ;; esac

if [ "${PELLMONT_BENCH_INNER:-}" != 1 ]; then
  [ -x "$bin" ] || { echo "pages-vs-btop: $bin not found; build first (scripts/build)" >&2; exit 1; }
  [ -z "$before" ] || [ -x "$before" ] || { echo "pages-vs-btop: BEFORE=$before not found" >&2; exit 1; }
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "pages-vs-btop: $tool missing; run scripts/setup" >&2; exit 1; }
  done
  "$root/scripts/setup" btop
  PELLMONT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin"
fi

# shellcheck source=support/btop.sh
. "$root/bench/support/btop.sh"
# shellcheck source=support/window.sh
. "$root/bench/support/window.sh"
# shellcheck source=support/load.sh
. "$root/bench/support/load.sh"
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"

tmp=$(mktemp -d)
pid= btop= btop_host= sleepers=()
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  stop_btop
  stop_changing_load
  [ ${#sleepers[@]} -gt 0 ] && kill "${sleepers[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:


echo "starting $extra sleeping processes" >&2
for _ in $(seq "$extra"); do
  sleep 100000 &
  sleepers+=($!)
done

[ "$load" = changing ] && start_changing_load 3 2 2
start_btop "$tmp/btop"

hz=$(getconf CLK_TCK)

# One build of Pellmont on each page in turn, with btop measured over the same window.
measure() {
  local label=$1 program=$2 home=$tmp/pellmont-$1
  (
    use_fresh_home "$home"
    exec "$program" >"$tmp/pellmont-$label.log" 2>&1
  ) &
  pid=$!
  wait_for_window "$pid" "pages-vs-btop ($label)"
  sleep 1
  for page in $pages; do
    case "$page" in cpu) row_y=250 ;; ram) row_y=${RAM_ROW_Y:-282} ;; *) echo "pages-vs-btop: no page $page" >&2; exit 1 ;; esac
    xdotool mousemove 225 "$row_y" click 1
    sleep 0.3
    xdotool mousemove 1599 999  # off the window, so no hover repaints
    sleep 5
    p0=$(ticks "$pid"); c0=$(child_ticks "$pid"); b0=$(ticks "$btop")
    sleep "$window"
    p1=$(ticks "$pid"); c1=$(child_ticks "$pid"); b1=$(ticks "$btop")
    awk -v label="$label" -v page="$page" -v p="$((p1 - p0))" -v c="$((c1 - c0))" -v b="$((b1 - b0))" \
        -v hz="$hz" -v s="$window" 'BEGIN {
      pc = 100 * p / hz / s; cc = 100 * c / hz / s; bc = 100 * b / hz / s
      printf "  %s, %s page: Pellmont %.2f %% of one core (children %.2f), btop %.2f %%: ratio %.2f\n",
        label, page, pc, cc, bc, (bc > 0 ? pc / bc : 0)
    }'
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

processes=$(ls /proc | grep -c "^[0-9]")
echo "$processes processes, load: $load; btop and Pellmont over the same $window s, children included"
measure "$( [ -n "$before" ] && echo after || echo pellmont )" "$bin"
[ -z "$before" ] || measure before "$before"
