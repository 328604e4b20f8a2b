#!/usr/bin/python3
"""Clicks two sidebar rows of the window in turn and times each page change: from the click
to the first frame in which the content area differs, polled every few milliseconds with
XGetImage on $DISPLAY.

    bench/page-switch.py CLICKS X Y1 Y2        (root coordinates of the two rows)

Prints one line: how many changes came within 300 ms, and their p50 and max in ms.
"""
import ctypes
import ctypes.util
import hashlib
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    # The leading members of XImage, up to the function table's destroy entry.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


ZPIXMAP, ALL_PLANES = 2, 0xFFFFFFFF
# The content area right of the sidebar, where the page's header and first cards are drawn.
AREA = (300, 40, 900, 300)


def frame(display, root):
    ptr = x11.XGetImage(display, root, AREA[0], AREA[1], AREA[2], AREA[3], ALL_PLANES, ZPIXMAP)
    if not ptr:
        return b""
    image = XImage.from_address(ptr)
    digest = hashlib.blake2b(ctypes.string_at(image.data, image.bytes_per_line * image.height)).digest()
    image.destroy_image(ptr)
    return digest


def click(display, x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def main():
    clicks, x, ys = int(sys.argv[1]), int(sys.argv[2]), (int(sys.argv[3]), int(sys.argv[4]))
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("page-switch: no display")
    root = x11.XDefaultRootWindow(display)
    times = []
    for i in range(clicks):
        before = frame(display, root)
        start = time.monotonic()
        click(display, x, ys[i % 2])
        x11.XSync(display, 0)
        changed = None
        while time.monotonic() - start < 3.0:
            if frame(display, root) != before:
                changed = (time.monotonic() - start) * 1000.0
                break
            time.sleep(0.003)
        times.append(changed if changed is not None else 3000.0)
        # Park the pointer away from the rows and let the page settle.
        xtst.XTestFakeMotionEvent(display, -1, 1599, 999, 0)
        x11.XFlush(display)
        time.sleep(0.7)
    times.sort()
    within = sum(1 for t in times if t <= 300.0)
    print("page change %d/%d within 300 ms  p50 %.0f  max %.0f ms" % (within, len(times), times[len(times) // 2],
                                                                     times[-1]))


if __name__ == "__main__":
    main()
