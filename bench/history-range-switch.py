#!/usr/bin/python3
"""Clicks two range segments of the Network page's usage history card in turn and times each
change of range: from the click to the first frame in which the card's bar graph differs,
polled every few milliseconds with XGetImage on $DISPLAY. The segment itself repaints at once;
the graph only when the store's answer has been drawn.

    bench/history-range-switch.py CLICKS FROM_X TO_X Y GRAPH_X GRAPH_Y GRAPH_W GRAPH_H
    bench/history-range-switch.py --shot FILE.png     (the whole screen, to find the places)

Prints one line: the p50 and max of the changes to the TO segment, in ms.
"""
import ctypes
import ctypes.util
import hashlib
import struct
import sys
import time
import zlib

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


def grab(display, root, area):
    ptr = x11.XGetImage(display, root, area[0], area[1], area[2], area[3], ALL_PLANES, ZPIXMAP)
    if not ptr:
        return None
    image = XImage.from_address(ptr)
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    result = (image.width, image.height, image.bytes_per_line, data)
    image.destroy_image(ptr)
    return result


def digest(display, root, area):
    image = grab(display, root, area)
    return hashlib.blake2b(image[3]).digest() if image else b""


def shot(display, root, path):
    width, height = 1600, 1000
    w, h, stride, data = grab(display, root, (0, 0, width, height))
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


def click(display, x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("history-range-switch: no display")
    root = x11.XDefaultRootWindow(display)
    if sys.argv[1] == "--shot":
        shot(display, root, sys.argv[2])
        return
    clicks = int(sys.argv[1])
    from_x, to_x, y = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    area = tuple(int(v) for v in sys.argv[5:9])
    times = []
    for i in range(clicks * 2):
        to = i % 2 == 1
        before = digest(display, root, area)
        start = time.monotonic()
        click(display, to_x if to else from_x, y)
        x11.XSync(display, 0)
        changed = None
        while time.monotonic() - start < 5.0:
            if digest(display, root, area) != before:
                changed = (time.monotonic() - start) * 1000.0
                break
            time.sleep(0.003)
        if to:
            times.append(changed if changed is not None else 5000.0)
        # Park the pointer away from the card and let the answer settle.
        xtst.XTestFakeMotionEvent(display, -1, 1599, 999, 0)
        x11.XFlush(display)
        time.sleep(1.0)
    times.sort()
    print("range change to the second segment: p50 %.0f  max %.0f ms over %d clicks" %
          (times[len(times) // 2], times[-1], len(times)))


if __name__ == "__main__":
    main()
