#!/usr/bin/env bash
# Load on the stats server over loopback with wrk: GET /stats and a tools/call POST, at 4 and at
# 64 connections, against a Pellmont started offscreen with fresh folders and the server on.
#   bench/server-load.sh [path/to/pellmont]      (DURATION=10s, THREADS=4 by default)
#   bench/server-load.sh --netdata [path]          the same, and netdata's data API beside it
# With --netdata, netdata from Debian (installed here when missing) runs in the foreground on
# 127.0.0.1:19998 with its folders in the run's temporary folder and only its /proc collector,
# and is stopped at the end; its /api/v1/data?chart=system.cpu&points=1 gets the same load.
# wrk spends about 100-120 us of CPU per connection it opens and closes, more than the server;
# with fewer than 4 threads wrk itself caps the figure near 16,000 requests/s.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"
"$root/scripts/setup" wrk curl  # development tools of this script only
netdata=0
if [ "${1:-}" = --netdata ]; then netdata=1; shift; fi
bin=${1:-$root/build/bin/pellmont}
duration=${DURATION:-10s}
threads=${THREADS:-4}
url=http://127.0.0.1:8765
[ -x "$bin" ] || { echo "server-load: $bin not found; build first (scripts/build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "server-load: wrk missing (scripts/setup wrk)" >&2; exit 1; }

if [ "$netdata" = 1 ] && ! command -v netdata >/dev/null; then
  echo "server-load: installing netdata from Debian" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends netdata >/dev/null
fi

tmp=$(mktemp -d)
pid= ndpid=
cleanup() {
  for p in $pid $ndpid; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
use_fresh_home "$tmp"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/Pellmont"
printf '[General]\nlocalServerEnabled=true\nnetworkRecordingEnabled=false\n' > "$XDG_CONFIG_HOME/Pellmont/Pellmont.conf"

"$bin" >"$tmp/pellmont.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -sf "$url/stats" >/dev/null && break; sleep 0.1; done
curl -sf "$url/stats" >/dev/null || { echo "server-load: server did not answer" >&2; cat "$tmp/pellmont.log" >&2; exit 1; }

if [ "$netdata" = 1 ]; then
  nd=$tmp/netdata
  mkdir -p "$nd/cache" "$nd/lib" "$nd/log" "$nd/lock"
  cat > "$nd/netdata.conf" <<CONF
[global]
    run as user = $(id -un)
    memory mode = ram
    update every = 1
[directories]
    cache = $nd/cache
    lib = $nd/lib
    log = $nd/log
    lock = $nd/lock
[logs]
    debug log = none
    error log = $nd/log/error.log
    access log = none
[web]
    bind to = 127.0.0.1:19998
[plugins]
    enable running new plugins = no
    proc = yes
[ml]
    enabled = no
[health]
    enabled = no
[registry]
    enabled = no
[cloud]
    enabled = no
CONF
  DO_NOT_TRACK=1 netdata -D -c "$nd/netdata.conf" >"$nd/out.log" 2>&1 &
  ndpid=$!
  ndurl='http://127.0.0.1:19998/api/v1/data?chart=system.cpu&points=1'
  for _ in $(seq 200); do curl -sf "$ndurl" >/dev/null && break; sleep 0.1; done
  curl -sf "$ndurl" >/dev/null || { echo "server-load: netdata did not answer" >&2; cat "$nd/out.log" >&2; exit 1; }
fi

cat > "$tmp/call.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_system_stats"}}'
wrk.headers["Content-Type"] = "application/json"
LUA

run() {  # name connections script path [base url]
  local name=$1 conns=$2 script=${3:-}
  local out
  out=$(wrk -t"$threads" -c"$conns" -d"$duration" --latency ${script:+-s "$script"} "${5:-$url}$4")
  local rps p99 errors
  rps=$(awk '/Requests\/sec/ { print $2 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd ';' || true)
  printf '%-22s %3d conns  %10s req/s  p99 %8s  %s\n' "$name" "$conns" "$rps" "$p99" "${errors:-}"
}
# netdata keeps connections alive unless told; asked like Pellmont, both answer one
# request per connection.
printf 'wrk.headers["Connection"] = "close"\n' > "$tmp/close.lua"
for conns in 4 64; do
  run "GET /stats" "$conns" "" /stats
  run "POST tools/call" "$conns" "$tmp/call.lua" /mcp
  [ "$netdata" = 1 ] && run "netdata data API" "$conns" "$tmp/close.lua" "${ndurl#http://127.0.0.1:19998}" http://127.0.0.1:19998
done
# The window's responsiveness under load: the main thread still answers promptly.
start=$(date +%s%N)
curl -sf "$url/stats" >/dev/null
echo "one request after the load: $(( ($(date +%s%N) - start) / 1000000 )) ms"
