#!/usr/bin/python3
"""Writes a usage database holding a month of history, as a long-running recording leaves it:
APPS applications x ADDRESSES remote addresses, one row each for every minute of DAYS days up
to now (5 x 20 x 43,200 minutes = 4.32 million rows for 30 days), in the file's plain layout.

    bench/usage-history-db.py PATH [DAYS] [APPS] [ADDRESSES]

An existing file at PATH is replaced. The program rolls the minutes up when it first opens it.
"""
import os
import random
import sqlite3
import sys
import time

path = sys.argv[1]
days = int(sys.argv[2]) if len(sys.argv) > 2 else 30
apps = int(sys.argv[3]) if len(sys.argv) > 3 else 5
addresses = int(sys.argv[4]) if len(sys.argv) > 4 else 20

for suffix in ("", "-wal", "-shm"):
    if os.path.exists(path + suffix):
        os.remove(path + suffix)
os.makedirs(os.path.dirname(os.path.abspath(path)), mode=0o700, exist_ok=True)

db = sqlite3.connect(path, isolation_level=None)  # transactions as written below
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE IF NOT EXISTS endpoint_usage (\n"
           "    bucket INTEGER NOT NULL,\n"
           "    app TEXT NOT NULL,\n"
           "    ip TEXT NOT NULL,\n"
           "    bytes_in INTEGER NOT NULL DEFAULT 0,\n"
           "    bytes_out INTEGER NOT NULL DEFAULT 0,\n"
           "    PRIMARY KEY (bucket, app, ip)\n"
           ")")
db.execute("CREATE TABLE IF NOT EXISTS hosts (\n"
           "    ip TEXT PRIMARY KEY,\n"
           "    host TEXT NOT NULL\n"
           ")")

names = ["firefox", "thunderbird", "Slack", "spotify", "code", "ssh", "git", "curl"]
pairs = [(names[a] if a < len(names) else "app%d" % a, "203.0.%d.%d" % (113 + a, 10 + i))
         for a in range(apps) for i in range(addresses)]
db.executemany("INSERT INTO hosts (ip, host) VALUES (?, ?)",
               [(ip, "edge-%s.example.net" % ip.replace(".", "-")) for _, ip in pairs[::2]])

now = int(time.time()) // 60 * 60
first = now - days * 86400
rng = random.Random(42)


def rows():
    for bucket in range(first, now + 60, 60):
        for app, ip in pairs:
            yield bucket, app, ip, rng.randrange(1 << 20), rng.randrange(1 << 16)


db.execute("BEGIN")
db.executemany("INSERT INTO endpoint_usage (bucket, app, ip, bytes_in, bytes_out) VALUES (?, ?, ?, ?, ?)", rows())
db.execute("COMMIT")
count = db.execute("SELECT COUNT(*) FROM endpoint_usage").fetchone()[0]
db.close()
print("%s: %d rows, %d minutes x %d pairs" % (path, count, (now - first) // 60 + 1, len(pairs)))
