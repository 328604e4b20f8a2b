#!/usr/bin/python3
"""Clicks two sidebar rows of the window in turn and times each page change: from the click
to the first frame in which the content area differs, polled every few milliseconds with
XGetImage on $DISPLAY.

    bench/page-switch.py CLICKS X Y1 Y2        (root coordinates of the two rows)

Prints one line: how many changes came within 300 ms, and their p50 and max in ms.
"""
import sys
import time

from xscreen import Screen

# The content area right of the sidebar, where the page's header and first cards are drawn.
AREA = (300, 40, 900, 300)


def main():
    clicks, x, ys = int(sys.argv[1]), int(sys.argv[2]), (int(sys.argv[3]), int(sys.argv[4]))
    screen = Screen("page-switch")
    times = []
    for i in range(clicks):
        times.append(screen.ms_to_change(x, ys[i % 2], AREA, 3.0))
        time.sleep(0.7)  # let the page settle
    times.sort()
    within = sum(1 for t in times if t <= 300.0)
    print("page change %d/%d within 300 ms  p50 %.0f  max %.0f ms" % (within, len(times), times[len(times) // 2],
                                                                     times[-1]))


if __name__ == "__main__":
    main()
