"""What the click-to-pixels benches share: the X display's pixels through XGetImage, and
clicks through XTest, on $DISPLAY."""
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


class Screen:
    def __init__(self, who):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit(who + ": no display")
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, area):
        """(width, height, bytes per line, BGRX bytes) of an area (x, y, w, h), or None."""
        ptr = x11.XGetImage(self.display, self.root, area[0], area[1], area[2], area[3], ALL_PLANES, ZPIXMAP)
        if not ptr:
            return None
        image = XImage.from_address(ptr)
        data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
        result = (image.width, image.height, image.bytes_per_line, data)
        image.destroy_image(ptr)
        return result

    def digest(self, area):
        image = self.grab(area)
        return hashlib.blake2b(image[3]).digest() if image else b""

    def click(self, x, y):
        xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        x11.XFlush(self.display)

    def ms_to_change(self, x, y, area, timeout):
        """Clicks at x, y and waits for the area's pixels to differ: the milliseconds it took,
        or the timeout's when they never did. The pointer is parked away afterwards."""
        before = self.digest(area)
        start = time.monotonic()
        self.click(x, y)
        x11.XSync(self.display, 0)
        changed = timeout * 1000.0
        while time.monotonic() - start < timeout:
            if self.digest(area) != before:
                changed = (time.monotonic() - start) * 1000.0
                break
            time.sleep(0.003)
        xtst.XTestFakeMotionEvent(self.display, -1, 1599, 999, 0)
        x11.XFlush(self.display)
        return changed
