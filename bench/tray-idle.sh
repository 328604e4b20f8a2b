#!/usr/bin/env bash
# The whole program's cost with the status item shown, on a private X desktop (Xvfb, openbox,
# trayer, a private bus; all killed at the end): CPU share of one core and resident memory
# (1) with the main window closed, (2) with the popover open.
#   bench/tray-idle.sh [seconds per phase, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
bin=build/bin/pellmont
work=$(mktemp -d /tmp/pellmont-tray-idle-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; sleep 0.5
            for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" >"$work/bus.addr" 2>/dev/null & pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus.addr" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.addr") DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/bus.addr")
export PULSE_SERVER="unix:$work/no-pulse"
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 & pids+=($!)
sleep 1
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Pellmont" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nmenuBarEnabled=true\nnetworkRecordingEnabled=false\nlocalServerEnabled=false\n' >"$XDG_CONFIG_HOME/Pellmont/Pellmont.conf"
QT_QPA_PLATFORM=xcb "$bin" >/dev/null 2>&1 & app=$!; pids+=($app)
sleep 5

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$app/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$app/status"; }
measure() {
  local label=$1 a b
  sleep 3
  a=$(cpu); sleep "$secs"; b=$(cpu)
  awk -v l="$label" -v d=$((b - a)) -v t="$ticks" -v s="$secs" -v r="$(rss)" \
    'BEGIN { printf "%-28s %6.3f %% of one core   %6.1f MB resident\n", l, 100 * d / t / s, r / 1024 }'
}
icon() { xwininfo -root -tree | awk '/"Pellmont": \("pellmont" "Pellmont"\)  22x22/ {split($NF, p, "+"); print p[2] + 11, p[3] + 11; exit}'; }

xdotool search --onlyvisible --name '^Pellmont$' windowactivate --sync key alt+F4 2>/dev/null || true
measure "main window closed, tray"
read -r ix iy < <(icon)
popover() { xwininfo -root -tree | awk '/"Pellmont Popover"/ {print $(NF-1), $NF; exit}'; }
for _ in 1 2 3 4 5; do   # a click while the window manager still holds the pointer is lost
  xdotool mousemove "$ix" "$iy" click 1; sleep 2; [ -n "$(popover)" ] && break
done
measure "popover open"
