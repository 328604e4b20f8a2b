#!/usr/bin/env bash
# The window's page change under each attack on its stats server: Pellmont with the local
# server on, on its own virtual display with fresh HOME and XDG folders; while an attack of
# bench/server-attack.py runs (with its GET /stats probe), bench/page-switch.py clicks the CPU
# and RAM rows in turn and times each page change. Loopback only; bounded in time.
#   bench/page-switch.sh [attack...]     (CLICKS=12 per attack; pellmont from build/bin)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/window.sh
. "$root/bench/support/window.sh"
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"
"$root/scripts/setup" curl  # development tools of this script only
bin=${PELLMONT:-$root/build/bin/pellmont}
clicks=${CLICKS:-12}
port=8765
[ $# -gt 0 ] || set -- none batch slow idle trickle noread

if [ "${PELLMONT_BENCH_INNER:-}" != 1 ]; then
  [ -x "$bin" ] || { echo "page-switch: $bin not found; build first (scripts/build)" >&2; exit 1; }
  command -v xvfb-run >/dev/null || { echo "page-switch: xvfb-run missing; run scripts/setup" >&2; exit 1; }
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "page-switch: port $port is taken; stop the other Pellmont first" >&2; exit 1
  fi
  PELLMONT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

tmp=$(mktemp -d)
pid= attacker=
trap 'for p in $attacker $pid; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$tmp"' EXIT
use_fresh_home "$tmp"
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:
mkdir -p "$XDG_CONFIG_HOME/Pellmont"
printf '[General]\nlocalServerEnabled=true\nnetworkRecordingEnabled=false\n' > "$XDG_CONFIG_HOME/Pellmont/Pellmont.conf"

"$bin" >"$tmp/pellmont.log" 2>&1 &
pid=$!
wait_for_window "$pid" page-switch "$tmp/pellmont.log"
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/stats" >/dev/null && break; sleep 0.1; done
sleep 1

seconds=$((clicks + 4))
for attack in "$@"; do
  /usr/bin/python3 "$root/bench/server-attack.py" "$port" "$attack" "$seconds" >"$tmp/attack" &
  attacker=$!
  sleep 2
  pages=$(/usr/bin/python3 "$root/bench/page-switch.py" "$clicks" 225 250 "${RAM_ROW_Y:-282}")
  wait "$attacker" || true
  attacker=
  printf '%s  %s\n' "$(cat "$tmp/attack")" "$pages"
done
