#!/usr/bin/env bash
# What Pellmont's network history records for two kinds of connection, against the bytes they
# moved, in a network namespace of the script's own (loopback only, so nothing else is seen):
#   - a shared socket: a process connects, forks, and exits while its child goes on reading
#     (60,000,000 bytes in three bursts, the holder changing between the first two);
#   - a reconnect: a process closes its connection and at once opens another to the same
#     address (10,000,000 bytes, then 20,000,000 on the new one).
# Every burst is followed by at least one sample while its connection is still open, so a
# correct recording holds exactly what moved. Pellmont runs with recording on (10 s samples)
# on a virtual display with fresh HOME and XDG folders; the figures come from its database.
#   bench/flow-history.sh [path/to/pellmont]    (takes about a minute)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=support/home.sh
. "$root/bench/support/home.sh"
bin=${1:-$root/build/bin/pellmont}

case "${PELLMONT_BENCH_STAGE:-}" in
"")
  [ -x "$bin" ] || { echo "flow-history: $bin not found; build first (scripts/build)" >&2; exit 1; }
  for tool in xvfb-run unshare; do
    command -v "$tool" >/dev/null || { echo "flow-history: $tool missing; run scripts/setup" >&2; exit 1; }
  done
  own=(-n)
  [ "$(id -u)" = 0 ] || own=(-r -n)  # an ordinary user needs a user namespace for it
  PELLMONT_BENCH_STAGE=network exec unshare "${own[@]}" "$0" "$bin"
  ;;
network)
  # Loopback up, then the rest on a virtual display inside this network.
  /usr/bin/python3 -c '
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", 0x1 | 0x8 | 0x40))  # SIOCSIFFLAGS: up, loopback, running
'
  PELLMONT_BENCH_STAGE=display exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin"
  ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
use_fresh_home "$tmp"
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled:
mkdir -p "$XDG_CONFIG_HOME/Pellmont"
printf '[General]\nnetworkRecordingEnabled=true\n' > "$XDG_CONFIG_HOME/Pellmont/Pellmont.conf"

/usr/bin/python3 - "$bin" "$XDG_DATA_HOME/Pellmont/network-usage.sqlite" "$tmp/pellmont.log" <<'PY'
import ctypes, os, signal, socket, sqlite3, subprocess, sys, time

binary, database, log = sys.argv[1:4]
gap = 12  # seconds after each burst: longer than a 10 s sample interval and a helper run
MB = 1_000_000

def name(text):
    with open("/proc/self/comm", "w") as comm:
        comm.write(text)

def burst(sock, size):
    block = b"x" * MB
    for _ in range(size // MB):
        sock.sendall(block)

def listener():
    l = socket.socket()
    l.bind(("127.0.0.2", 0))
    l.listen(4)
    return l

def drain(sock):
    while sock.recv(1 << 16):
        pass

def shared_socket():
    ctypes.CDLL(None).prctl(36, 1)  # PR_SET_CHILD_SUBREAPER: the reader comes back to us
    l = listener()
    quit_read, quit_write = os.pipe()
    opener = os.fork()
    if opener == 0:
        name("shared-socket")
        os.close(quit_write)
        client = socket.create_connection(l.getsockname())
        if os.fork() == 0:
            drain(client)
            os._exit(0)
        os.read(quit_read, 1)
        os._exit(0)
    os.close(quit_read)
    server, _ = l.accept()
    burst(server, 20 * MB)
    time.sleep(gap)
    os.write(quit_write, b"x")  # the opener exits; its child holds the socket alone
    os.waitpid(opener, 0)
    burst(server, 20 * MB)
    time.sleep(gap)
    burst(server, 20 * MB)
    time.sleep(gap)
    server.close()
    os.wait()
    return 60 * MB

def reconnect():
    l = listener()
    client = os.fork()
    if client == 0:
        name("reconnect")
        for _ in range(2):
            with socket.create_connection(l.getsockname()) as c:
                drain(c)  # to the server's close, then at once the next connection
        os._exit(0)
    for size in (10 * MB, 20 * MB):
        server, _ = l.accept()
        burst(server, size)
        time.sleep(gap)
        server.close()
    os.waitpid(client, 0)
    return 30 * MB

with open(log, "w") as out:
    pellmont = subprocess.Popen([binary], stdout=out, stderr=subprocess.STDOUT)
try:
    time.sleep(15)  # the first sample only takes the counts as they stand
    cases = {}
    for label, case in (("shared-socket", shared_socket), ("reconnect", reconnect)):
        pid = os.fork()
        if pid == 0:
            case()
            os._exit(0)
        cases[label] = pid
    for pid in cases.values():
        os.waitpid(pid, 0)
    time.sleep(gap)  # the last sample, and its write
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as db:
        rows = dict(db.execute("SELECT app, SUM(bytes_in) FROM endpoint_usage "
                               "WHERE ip = '127.0.0.2' GROUP BY app"))
finally:
    pellmont.send_signal(signal.SIGTERM)
    pellmont.wait(timeout=20)
for label, moved in (("shared-socket", 60 * MB), ("reconnect", 30 * MB)):
    recorded = rows.get(label, 0)
    print(f"{label:14s} moved {moved:>12,} B, recorded {recorded:>12,} B ({recorded / moved:.2f}x)")
PY
