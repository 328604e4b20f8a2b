#!/usr/bin/python3
"""Clicks two range segments of the Network page's usage history card in turn and times each
change of range: from the click to the first frame in which the card's bar graph differs,
polled every few milliseconds with XGetImage on $DISPLAY. The segment itself repaints at once;
the graph only when the store's answer has been drawn.

    bench/history-range-switch.py CLICKS FROM_X TO_X Y GRAPH_X GRAPH_Y GRAPH_W GRAPH_H
    bench/history-range-switch.py --shot FILE.png     (the whole screen, to find the places)

Prints one line: the p50 and max of the changes to the TO segment, in ms.
"""
import struct
import sys
import time
import zlib

from xscreen import Screen


def shot(screen, path):
    width, height = 1600, 1000
    w, h, stride, data = screen.grab((0, 0, width, height))
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        line = data[y * stride:y * stride + w * 4]
        for x in range(0, len(line), 4):
            raw += bytes((line[x + 2], line[x + 1], line[x]))  # BGRX to RGB

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


def main():
    screen = Screen("history-range-switch")
    if sys.argv[1] == "--shot":
        shot(screen, sys.argv[2])
        return
    clicks = int(sys.argv[1])
    from_x, to_x, y = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    area = tuple(int(v) for v in sys.argv[5:9])
    times = []
    for i in range(clicks * 2):
        to = i % 2 == 1
        changed = screen.ms_to_change(to_x if to else from_x, y, area, 5.0)
        if to:
            times.append(changed)
        time.sleep(1.0)  # let the answer settle
    times.sort()
    print("range change to the second segment: p50 %.0f  max %.0f ms over %d clicks" %
          (times[len(times) // 2], times[-1], len(times)))


if __name__ == "__main__":
    main()
