#!/usr/bin/env bash
# CPU cost of Pellmont with its window closed and no client: with the local server on (network
# recording off), and for comparison with the server off and recording on (with all three
# background features off the program quits when its window closes). Each round runs on the
# virtual display with fresh HOME and XDG folders, closes the window as a window manager would
# (WM_DELETE_WINDOW), lets it settle, then counts utime+stime of the process and of its reaped
# children over the window.
#   bench/idle-cost.sh [path/to/pellmont]      (SECONDS_MEASURED=60)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"
"$root/scripts/setup" curl  # development tools of this script only
bin=${1:-$root/build/bin/pellmont}
window=${SECONDS_MEASURED:-60}

if [ "${PELLMONT_BENCH_INNER:-}" != 1 ]; then
  [ -x "$bin" ] || { echo "idle-cost: $bin not found; build first (scripts/build)" >&2; exit 1; }
  for tool in xvfb-run xdotool curl; do
    command -v "$tool" >/dev/null || { echo "idle-cost: $tool missing (scripts/setup)" >&2; exit 1; }
  done
  PELLMONT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin"
fi

tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$pid" ] && wait "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT

# Fields counted after the ")" that ends the command name: utime stime cutime cstime.
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13, $14 + $15 }'; }

# Asks the window to close, as a window manager does when its close button is clicked.
close_window() {
  /usr/bin/python3 - "$1" <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
display = x.XOpenDisplay(None)
event = ClientMessage()
event.type = 33  # ClientMessage
event.display = display
event.window = int(sys.argv[1])
event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.format = 32
event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, event.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
EOF
}

# One round: the given settings, window closed, cost over the window.
round() {
  local label=$1 settings=$2 dir=$tmp/$1
  use_fresh_home "$dir"
  export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:
  mkdir -p "$XDG_CONFIG_HOME/Pellmont"
  printf '[General]\n%s\n' "$settings" > "$XDG_CONFIG_HOME/Pellmont/Pellmont.conf"
  "$bin" >"$dir.log" 2>&1 &
  pid=$!
  local win=
  for _ in $(seq 400); do
    win=$(xdotool search --onlyvisible --name '^Pellmont$' 2>/dev/null | head -1) && [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "idle-cost: pellmont exited early" >&2; cat "$dir.log" >&2; exit 1; }
    sleep 0.05
  done
  [ -n "$win" ] || { echo "idle-cost: no window" >&2; exit 1; }
  sleep 2
  close_window "$win"
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Pellmont$' >/dev/null 2>&1 || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null || { echo "idle-cost: pellmont quit when its window closed" >&2; exit 1; }
  sleep 5
  local hz t0 c0 t1 c1
  hz=$(getconf CLK_TCK)
  read -r t0 c0 < <(ticks "$pid")
  sleep "$window"
  read -r t1 c1 < <(ticks "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  awk -v l="$label" -v d="$((t1 - t0))" -v c="$((c1 - c0))" -v hz="$hz" -v s="$window" 'BEGIN {
    printf "%-34s %.2f s CPU over %d s: %.3f %% of one core (children %.2f s)\n",
      l, (d + c) / hz, s, 100 * (d + c) / hz / s, c / hz
  }'
}

echo "Window closed, no client; process and children; $window s each"
round "local server on, recording off" $'localServerEnabled=true\nnetworkRecordingEnabled=false'
round "local server off, recording on" $'localServerEnabled=false\nnetworkRecordingEnabled=true'
