#!/usr/bin/env bash
# Each attack on the stats server in turn, on a fresh server with live CPU and disk monitors,
# while a client asks GET /stats every 100 ms (bench/server-attack.py). Prints, per attack, the
# probe's figures, how late the server's main thread ran (the time a page change would wait)
# and the CPU time the server process spent. Loopback only; every run is bounded in time.
#   bench/server-attacks.sh [attack...]      (SECONDS_EACH=15, PORT=18765; build first)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup" curl  # development tools of this script only
bin=${BENCH_SERVER:-$root/build/bin/bench_server}
each=${SECONDS_EACH:-15}
port=${PORT:-18765}
[ -x "$bin" ] || { echo "server-attacks: $bin not found; build first (scripts/build)" >&2; exit 1; }
[ $# -gt 0 ] || set -- none batch slow idle trickle noread

pid=
tmp=$(mktemp -d)
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
cpu_seconds() { sed 's/.*) //' "/proc/$1/stat" | awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($12 + $13) / hz }'; }

for attack in "$@"; do
  "$bin" --probe "$port" $((each + 4)) >"$tmp/probe" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/stats" >/dev/null && break; sleep 0.05; done
  before=$(cpu_seconds "$pid")
  line=$(/usr/bin/python3 "$root/bench/server-attack.py" "$port" "$attack" "$each")
  after=$(cpu_seconds "$pid")
  wait "$pid" || true
  pid=
  printf '%s  server CPU %.2f s  %s\n' "$line" "$(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')" "$(cat "$tmp/probe")"
done
