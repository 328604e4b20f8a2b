#!/usr/bin/python3
"""Attacks on the stats server over loopback, each bounded in time and connections, with a
client beside them that asks GET /stats every 100 ms and records how long each answer took.

    bench/server-attack.py PORT ATTACK SECONDS
    ATTACK: none | batch | slow | idle | trickle | noread

Prints one line: the attack, the probe's answers within 250 ms, its p50/p95/p99/max in ms and
how many probe requests failed. Only 127.0.0.1 is ever contacted.
"""
import json
import resource
import selectors
import socket
import struct
import sys
import threading
import time

HOST = "127.0.0.1"


def connect(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(2)
    s.connect((HOST, port))
    return s


def reset(s):
    # Close with RST instead of FIN, as an impatient client does.
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    except OSError:
        pass


def batch_body(calls):
    one = {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "get_system_stats"}}
    return json.dumps([dict(one, id=i) for i in range(calls)], separators=(",", ":")).encode()


def post(body):
    return (b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n\r\n" % len(body)) + body


def attack_batch(port, stop):
    # One client in a loop: a 64 KB batch of 750 tool calls, then a reset.
    request = post(batch_body(750))
    assert len(request) <= 65536, len(request)
    while not stop.is_set():
        try:
            s = connect(port)
            s.sendall(request)
            reset(s)
        except OSError:
            time.sleep(0.01)


def hold(port, stop, count, first, every, rcvbuf=0, gap=1.0):
    """Keeps `count` connections open: each sends `first`, then `every` (if any) each `gap`
    seconds; a connection the server closes is opened again."""
    sel = selectors.DefaultSelector()
    conns = {}

    def open_one():
        try:
            s = connect(port, rcvbuf)
            s.setblocking(False)
            if first:
                s.send(first)
            sel.register(s, selectors.EVENT_READ)
            conns[s] = time.monotonic()
        except OSError:
            pass

    try:
        while not stop.is_set():
            while len(conns) < count and not stop.is_set():
                open_one()
            now = time.monotonic()
            for s, last in list(conns.items()):
                if every and now - last >= gap:
                    try:
                        s.send(every)
                        conns[s] = now
                    except OSError:
                        sel.unregister(s)
                        s.close()
                        del conns[s]
            for key, _ in sel.select(timeout=0.05):
                s = key.fileobj
                if rcvbuf:  # the never-reading clients only look for the close, never read
                    try:
                        if s.recv(1, socket.MSG_PEEK):
                            continue
                    except BlockingIOError:
                        continue
                    except OSError:
                        pass
                else:
                    try:
                        if s.recv(65536):
                            continue
                    except BlockingIOError:
                        continue
                    except OSError:
                        pass
                sel.unregister(s)
                s.close()
                del conns[s]
    finally:
        for s in conns:
            s.close()


def attack_slow(port, stop):
    # 64 connections sending one byte every 3 s.
    hold(port, stop, 64, b"G", b"E", gap=3.0)


def attack_idle(port, stop):
    # 5,000 connections that send nothing.
    hold(port, stop, 5000, b"", b"")


def attack_trickle(port, stop):
    # Eight connections, each a 59 KB head without its end, then a byte every 100 ms.
    head = b"GET /stats HTTP/1.1\r\n" + b"X-Pad: " + b"a" * (59 * 1024) + b"\r\n"
    hold(port, stop, 8, head, b"b", gap=0.1)


def attack_noread(port, stop):
    # 64 clients that ask for a large answer and never read it.
    hold(port, stop, 64, post(batch_body(700)), b"", rcvbuf=4096)


ATTACKS = {"none": None, "batch": attack_batch, "slow": attack_slow, "idle": attack_idle,
           "trickle": attack_trickle, "noread": attack_noread}


def probe_once(port):
    start = time.monotonic()
    try:
        s = connect(port)
        s.settimeout(2)
        s.sendall(b"GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        if not data.startswith(b"HTTP/1.1 200 OK"):
            return None
    except OSError:
        return None
    return (time.monotonic() - start) * 1000.0


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def main():
    port, name, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 20000), hard))
    stop = threading.Event()
    attacker = None
    if ATTACKS[name]:
        attacker = threading.Thread(target=ATTACKS[name], args=(port, stop), daemon=True)
        attacker.start()
        time.sleep(1.0)  # the attack in full swing before the probe starts
    latencies, failed = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t0 = time.monotonic()
        ms = probe_once(port)
        if ms is None:
            failed += 1
        else:
            latencies.append(ms)
        time.sleep(max(0.0, 0.1 - (time.monotonic() - t0)))
    stop.set()
    if attacker:
        attacker.join(timeout=5)
    total = len(latencies) + failed
    within = sum(1 for v in latencies if v <= 250.0)
    print("%-8s probe %3d/%3d within 250 ms (%5.1f %%)  p50 %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f ms  failed %d"
          % (name, within, total, 100.0 * within / max(1, total), percentile(latencies, 50),
             percentile(latencies, 95), percentile(latencies, 99), max(latencies or [float("nan")]), failed))


if __name__ == "__main__":
    main()
