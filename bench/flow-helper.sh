#!/usr/bin/env bash
# One run of the flow helper beside one run of `ss -tin`, with N TCP connections open on
# loopback (both ends held by one process, a few bytes sent each way). The helper runs as
# Pellmont runs it (with its mapping cache from the run before) and without a cache. Runs are
# alternated; the medians of wall time and CPU time (user + system) per run are printed with
# their ratios to ss.
#   bench/flow-helper.sh [connections] [path/to/pellmont-nettop]    (RUNS=40)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup" iproute2  # development tools of this script only
connections=${1:-2000}
helper=${2:-$root/build/bin/pellmont-nettop}
runs=${RUNS:-40}
[ -x "$helper" ] || { echo "flow-helper: $helper not found; build first" >&2; exit 1; }
command -v ss >/dev/null || { echo "flow-helper: ss missing (iproute2)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$connections" "$helper" "$runs" "$tmp/nettop.cache" <<'EOF'
import os, resource, socket, statistics, subprocess, sys, time

cache = sys.argv[4]
count, helper, runs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
need = 2 * count + 64
if soft < need:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))

# Open the connections on loopback; the listener is closed once all are accepted.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1024)
port = listener.getsockname()[1]
ends = []
for _ in range(count):
    c = socket.create_connection(("127.0.0.1", port))
    s, _ = listener.accept()
    c.sendall(b"ping")
    s.sendall(b"pong!")
    ends += [c, s]
listener.close()
time.sleep(0.2)  # let the acknowledgements settle

plain = {k: v for k, v in os.environ.items() if k != "PELLMONT_NETTOP_CACHE"}
cached = dict(plain, PELLMONT_NETTOP_CACHE=cache)

def one(command):
    argv, env = command
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"flow-helper: {argv[0]} failed ({status})")
    return wall, usage.ru_utime + usage.ru_stime

args = [helper, "-L", "1", "-x", "-J", "bytes_in,bytes_out"]
commands = {"helper, cached": (args, cached),
            "helper, no cache": (args, plain),
            "ss -tin": (["ss", "-tin"], plain)}
walls = {k: [] for k in commands}
cpus = {k: [] for k in commands}
for name, argv in commands.items():
    one(argv)  # warm the page cache
for _ in range(runs):
    for name, argv in commands.items():
        w, c = one(argv)
        walls[name].append(w)
        cpus[name].append(c)

outputs = [subprocess.run(args, capture_output=True, env=e).stdout for e in (cached, plain)]
if outputs[0] != outputs[1]:
    sys.exit("flow-helper: the cached run's output differs from the full reading")
lines = outputs[0].count(b"<->")
print(f"{count} connections on loopback ({2 * count} sockets), {runs} runs each; "
      f"the helper reported {lines} sockets")
for name in commands:
    print(f"  {name:17s} wall {statistics.median(walls[name]) * 1e3:7.2f} ms   "
          f"cpu {statistics.median(cpus[name]) * 1e3:7.2f} ms")
for name in ("helper, cached", "helper, no cache"):
    w = statistics.median(walls[name]) / statistics.median(walls["ss -tin"])
    c = statistics.median(cpus[name]) / statistics.median(cpus["ss -tin"])
    print(f"  {name} / ss: wall {w:.2f}x, cpu {c:.2f}x")
EOF
