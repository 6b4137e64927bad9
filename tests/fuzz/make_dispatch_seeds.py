#!/usr/bin/env python3
"""Writes the dispatch fuzzer's seeds: short valid request streams, each in
both byte orders.  A seed's first byte picks the order (0 LSB first, 1 MSB
first); the rest is what the client sends after its set-up prefix.  It
also writes the fuzzer's dictionary, dispatch.dict.

    python3 tests/fuzz/make_dispatch_seeds.py [--check] [tests/fuzz/seeds-dispatch]
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def seed_numbers():
    # The server's numbers, which the fuzzer checks at start-up.
    with open(os.path.join(HERE, "dispatch_seed_numbers.h")) as f:
        text = f.read()
    exts = {name: (int(major), int(event)) for name, major, event in
            re.findall(r'^\s*\{"([^"]+)", (\d+), (\d+)\},$', text, re.M)}
    ids = {name: int(value, 0) for name, value in
           re.findall(r"^inline constexpr std::uint32_t Seed(\w+) = (0x[0-9a-fA-F]+);$", text, re.M)}
    return exts, ids


EXTENSIONS, IDS = seed_numbers()
ROOT = IDS["Root"]          # screen 0's root window
COLORMAP = IDS["Colormap"]  # its default colormap
BASE = IDS["ClientBase"]    # the first client's resource-id base
WIN, WIN2, GC, FONT, PIXMAP, CURSOR = (BASE + i for i in range(1, 7))
ATOM_WM_NAME, ATOM_STRING, ATOM_INTEGER = 39, 31, 19
# What the fuzzer's prologue makes before every input (see dispatch.dict).
P_BITMAP, P_PIXMAP, P_GC, P_WIN, P_FONT, P_CURSOR, P_BITMAP_GC, P_CURSOR_FONT = (
    BASE + 0x101 + i for i in range(8))


def pad(data):
    return data + b"\0" * (-len(data) % 4)


class Stream:
    def __init__(self, order):
        self.o = order
        self.out = bytearray()

    def req(self, opcode, data1, body):
        body = pad(body)
        self.out += struct.pack(self.o + "BBH", opcode, data1, 1 + len(body) // 4) + body
        return self

    def p(self, fmt, *values):
        return struct.pack(self.o + fmt, *values)


def window_tree(s):
    # CreateWindow with background pixel and event mask, MapWindow,
    # GetGeometry, QueryTree, ConfigureWindow, UnmapWindow, DestroyWindow.
    s.req(1, 0, s.p("IIhhHHHHI", WIN, ROOT, 10, 20, 200, 100, 1, 1, 0) +
          s.p("III", 0x0002 | 0x0800, 0x00ff00, 0x8000 | 0x20000))
    s.req(1, 0, s.p("IIhhHHHHI", WIN2, WIN, 5, 5, 50, 40, 0, 1, 0) + s.p("I", 0))
    s.req(8, 0, s.p("I", WIN))
    s.req(9, 0, s.p("I", WIN))
    s.req(14, 0, s.p("I", WIN))
    s.req(15, 0, s.p("I", WIN))
    s.req(12, 0, s.p("IHH", WIN, 0x0001 | 0x0004, 0) + s.p("ii", 30, 300))
    s.req(3, 0, s.p("I", WIN))
    s.req(10, 0, s.p("I", WIN))
    s.req(4, 0, s.p("I", WIN))


def atoms_and_properties(s):
    name = b"FUZZ_PROPERTY"
    s.req(16, 0, s.p("HH", len(name), 0) + name)
    s.req(17, 0, s.p("I", ATOM_WM_NAME))
    s.req(1, 0, s.p("IIhhHHHHI", WIN, ROOT, 0, 0, 10, 10, 0, 1, 0) + s.p("I", 0))
    text = b"hello, world"
    s.req(18, 0, s.p("IIIBxxxI", WIN, ATOM_WM_NAME, ATOM_STRING, 8, len(text)) + text)
    s.req(18, 2, s.p("IIIBxxxI", WIN, ATOM_WM_NAME, ATOM_STRING, 8, 3) + b"!!!")
    s.req(18, 0, s.p("IIIBxxxI", WIN, ATOM_INTEGER, ATOM_INTEGER, 32, 2) + s.p("II", 7, 9))
    s.req(20, 0, s.p("IIIII", WIN, ATOM_WM_NAME, 0, 0, 100))
    s.req(21, 0, s.p("I", WIN))
    s.req(19, 0, s.p("II", WIN, ATOM_INTEGER))
    s.req(20, 1, s.p("IIIII", WIN, ATOM_WM_NAME, ATOM_STRING, 1, 2))


def fonts_and_drawing(s):
    s.req(1, 0, s.p("IIhhHHHHI", WIN, ROOT, 0, 0, 64, 64, 0, 1, 0) + s.p("I", 0))
    s.req(8, 0, s.p("I", WIN))
    fixed = b"fixed"
    s.req(45, 0, s.p("IHxx", FONT, len(fixed)) + fixed)
    s.req(47, 0, s.p("I", FONT))
    s.req(55, 0, s.p("III", GC, WIN, 0x0004 | 0x0008 | 0x4000) + s.p("III", 0xff0000, 0, FONT))
    s.req(70, 0, s.p("II", WIN, GC) + s.p("hhHH", 2, 2, 20, 10) + s.p("hhHH", 30, 30, 5, 5))
    s.req(66, 0, s.p("II", WIN, GC) + s.p("hhhh", 0, 0, 63, 63))
    s.req(64, 0, s.p("II", WIN, GC) + s.p("hhhh", 1, 1, 2, 2))
    text = b"Xfuzz"
    s.req(76, len(text), s.p("IIhh", WIN, GC, 4, 20) + text)
    s.req(48, len(text) % 2, s.p("I", FONT) + b"".join(s.p("BB", 0, c) for c in text))
    s.req(60, 0, s.p("I", GC))
    s.req(46, 0, s.p("I", FONT))
    pattern = b"f*"
    s.req(49, 0, s.p("HH", 10, len(pattern)) + pattern)


def pixmaps_and_colours(s):
    s.req(53, 24, s.p("IIHH", PIXMAP, ROOT, 16, 16))
    s.req(55, 0, s.p("III", GC, PIXMAP, 0x0004) + s.p("I", 0x123456))
    s.req(70, 0, s.p("II", PIXMAP, GC) + s.p("hhHH", 0, 0, 16, 16))
    s.req(62, 0, s.p("IIIhhhhHH", PIXMAP, ROOT, GC, 0, 0, 100, 100, 16, 16))
    s.req(73, 2, s.p("IhhHHI", PIXMAP, 0, 0, 4, 4, 0xffffffff))
    s.req(84, 0, s.p("IHHHxx", COLORMAP, 0xffff, 0x8000, 0))
    name = b"red"
    s.req(85, 0, s.p("IHxx", COLORMAP, len(name)) + name)
    s.req(92, 0, s.p("IHxx", COLORMAP, len(name)) + name)
    s.req(91, 0, s.p("III", COLORMAP, 0, 0xffffff))
    s.req(54, 0, s.p("I", PIXMAP))


def misc_queries(s):
    name = b"BIG-REQUESTS"
    s.req(98, 0, s.p("HH", len(name), 0) + name)
    s.req(99, 0, b"")
    s.req(110, 0, b"")
    s.req(101, 0, s.p("BBxx", 8, 1))
    s.req(127, 0, b"")
    s.req(127, 0, s.p("II", 0, 0))
    s.req(23, 0, s.p("I", ATOM_WM_NAME))
    s.req(43, 0, b"")
    s.req(38, 0, s.p("I", ROOT))
    s.req(200, 0, b"")


SHAPE = EXTENSIONS["SHAPE"][0]
SHM = EXTENSIONS["MIT-SHM"][0]
XINPUT = EXTENSIONS["XInputExtension"][0]
XTEST = EXTENSIONS["XTEST"][0]
BIGREQ = EXTENSIONS["BIG-REQUESTS"][0]
MITMISC = EXTENSIONS["MIT-SUNDRY-NONSTANDARD"][0]
SAVER = EXTENSIONS["MIT-SCREEN-SAVER"][0]
XIE = EXTENSIONS["XIE"][0]
SYNC = EXTENSIONS["SYNC"][0]
XKB = EXTENSIONS["XKEYBOARD"][0]
XCMISC = EXTENSIONS["XC-MISC"][0]
RECORD = EXTENSIONS["RECORD"][0]
DBE = EXTENSIONS["DOUBLE-BUFFER"][0]
VIDMODE = EXTENSIONS["Corvane-VidModeExtension"][0]
CVNMISC = EXTENSIONS["Corvane-Misc"][0]
DGA = EXTENSIONS["Corvane-DGA"][0]
DPMS = EXTENSIONS["DPMS"][0]
XINPUT_EVENT = EXTENSIONS["XInputExtension"][1]
RECORD_CTX = BASE + 0x40
COUNTER, ALARM = BASE + 0x20, BASE + 0x21


def xinput_requests(s):
    # Version, selections and do-not-propagate lists of a window (classes
    # of devices that do not exist, of every type), SendExtensionEvent
    # with and without classes, minors out of range and not served.
    name = b"XInputExtension"
    s.req(XINPUT, 1, s.p("HH", len(name), 0) + name)
    # Device 2's classes of the extension's second and third events.
    second, third = 0x200 + XINPUT_EVENT + 1, 0x200 + XINPUT_EVENT + 2
    s.req(XINPUT, 6, s.p("IHH", P_WIN, 3, 0) + s.p("III", second, 0x207, 0x209))
    s.req(XINPUT, 7, s.p("I", P_WIN))
    s.req(XINPUT, 8, s.p("IHBx", P_WIN, 2, 0) + s.p("II", second, third))
    s.req(XINPUT, 8, s.p("IHBx", P_WIN, 1, 1) + s.p("I", second))
    s.req(XINPUT, 9, s.p("I", P_WIN))
    event = s.p("BB", XINPUT_EVENT + 1, 38) + b"\0" * 30
    s.req(XINPUT, 31, s.p("IBBHBxxx", P_WIN, 2, 1, 1, 1) + event + s.p("I", second))
    s.req(XINPUT, 31, s.p("IBBHBxxx", 1, 2, 0, 0, 1) + event)
    s.req(XINPUT, 6, s.p("IHH", P_WIN, 9, 0))
    for minor in (0, 36, 2, 35):
        s.req(XINPUT, minor, s.p("I", 0))


def xie_queries(s):
    # Version, every technique list, a bad selector, wrong lengths, minors
    # out of range and not served
    s.req(XIE, 1, s.p("HH", 4, 0))
    for selector in (0, 1, 12, 20, 3):
        s.req(XIE, 2, s.p("Bxxx", selector))
    s.req(XIE, 1, s.p("HHI", 5, 0, 0))
    s.req(XIE, 2, b"")
    for minor in (0, 27, 255, 3, 26):
        s.req(XIE, minor, s.p("I", 0))
    # Each resource made, queried, purged and destroyed, twice; a wrong
    # length.
    lst, lut, pmap, roi = (BASE + 0x40 + i for i in range(4))
    for _ in range(2):
        for minor, rid in ((3, lst), (7, lut), (9, pmap), (12, roi)):
            s.req(XIE, minor, s.p("I", rid))
        s.req(XIE, 6, s.p("I", lst))
        s.req(XIE, 5, s.p("I", lst))
        s.req(XIE, 11, s.p("I", pmap))
        for minor, rid in ((4, lst), (8, lut), (10, pmap), (13, roi)):
            s.req(XIE, minor, s.p("I", rid))
    s.req(XIE, 11, s.p("II", pmap, 0))


def sync_counters_alarms(s):
    # Version, system counters, a counter changed and queried, an await met
    # at once, an alarm made, changed, queried and destroyed, priorities.
    s.req(SYNC, 0, s.p("BBxx", 3, 0))
    s.req(SYNC, 1, b"")
    s.req(SYNC, 2, s.p("IiI", COUNTER, 0, 0xFFFFFFFF))
    s.req(SYNC, 4, s.p("IiI", COUNTER, 0, 1))
    s.req(SYNC, 5, s.p("I", COUNTER))
    s.req(SYNC, 7, s.p("IIiIIiI", COUNTER, 0, 1, 0, 2, 0, 0) +
          s.p("IIiIIiI", COUNTER, 1, 0, 5, 3, 0, 0))
    s.req(SYNC, 8, s.p("II", ALARM, 0x3F) + s.p("IIiIIiII", COUNTER, 0, 1, 10, 2, 0, 10, 1))
    s.req(SYNC, 3, s.p("IiI", COUNTER, 1, 100))
    s.req(SYNC, 9, s.p("II", ALARM, 0x10 | 0x20) + s.p("iII", -1, 0xFFFFFFFF, 0))
    s.req(SYNC, 10, s.p("I", ALARM))
    s.req(SYNC, 12, s.p("Ii", 0, 5))
    s.req(SYNC, 13, s.p("I", COUNTER))
    s.req(SYNC, 11, s.p("I", ALARM))
    s.req(SYNC, 6, s.p("I", COUNTER))


def xkb_requests(s):
    # XKEYBOARD: refused before UseExtension, then versions, selections of
    # every sub-type (details, clear, select-all, the map mask, a surplus),
    # per-client flags with auto-reset, the debugging controls, minors not
    # served yet and one past the table.
    s.req(XKB, 1, s.p("HHHHHH", 0x100, 0x4, 0, 0, 0, 0) + s.p("HH", 0x3fff, 0x3fff))
    s.req(XKB, 0, s.p("HH", 0, 64))
    s.req(XKB, 0, s.p("HH", 1, 0))
    s.req(XKB, 0, s.p("HH", 1, 5))
    s.req(XKB, 1, s.p("HHHHHH", 0x100, 0x0002, 0, 0, 0xff, 0x0f))
    s.req(XKB, 1, s.p("HHHHHH", 0x100, 0x0fff, 0x0100, 0x0200, 0xff, 0xff) +
          s.p("HH", 7, 7) + s.p("HH", 0x3fff, 0x1) + s.p("II", 0xf8001fff, 0x1) +
          s.p("II", 1, 1) + s.p("II", 2, 2) + s.p("HH", 3, 3) + s.p("BBxx", 3, 1) +
          s.p("HH", 0xf, 0xf) + s.p("HH", 0x801f, 0x1))
    s.req(XKB, 1, s.p("HHHHHH", 0x100, 0x1004, 0, 0, 0, 0) + s.p("HH", 1, 1))
    s.req(XKB, 1, s.p("HHHHHH", 0x7f, 0x4, 0, 0, 0, 0) + s.p("HH", 1, 1))
    s.req(XKB, 1, s.p("HHHHHH", 0x100, 0x4, 0, 0, 0, 0) + s.p("HHI", 1, 1, 0))
    s.req(XKB, 21, s.p("HxxIIIII", 0x100, 0x1f, 0x05, 0x1fff, 0x10, 0x10))
    s.req(XKB, 21, s.p("HxxIIIII", 0x100, 0x20, 0, 0, 0, 0))
    s.req(XKB, 21, s.p("HxxIIIII", 0x100, 0x04, 0, 0, 0, 0))
    msg = b"fuzz\x01\0"
    s.req(XKB, 101, s.p("HxxIIII", len(msg), 0, 0, 0, 0) + msg)
    s.req(XKB, 101, s.p("HxxIIII", 9, 0, 0, 0, 0) + b"12345678")
    for minor in (2, 3, 8, 25, 26, 100, 101, 102, 255):
        s.req(XKB, minor, s.p("HH", 0x100, 0))


def xkb_state_controls(s):
    # XKEYBOARD's bell, state and controls: Bell on every class with good
    # and bad values, GetState, LatchLockState with a lock and a latch and
    # with bits outside their masks, GetControls, SetControls changing
    # everything and then each refused field, and short and long lengths.
    s.req(XKB, 0, s.p("HH", 1, 0))
    for cls, bell_id, percent, force, only, pitch, duration in (
            (0x300, 0x400, 50, 0, 0, -1, -1), (0, 0x400, -100, 1, 0, 0, 0),
            (5, 0x400, 100, 0, 1, 880, 20), (0x300, 0x400, 0, 1, 1, 0, 0),
            (7, 1, -101, 0, 0, -2, -2), (0, 9, 0, 0, 0, 0, 0)):
        s.req(XKB, 3, s.p("HHHbBBxhhxxII", 0x100, cls, bell_id, percent, force, only, pitch,
                          duration, 0, ROOT))
    s.req(XKB, 3, s.p("HHHbBBxhhxxII", 0x100, 0x300, 0x400, 0, 0, 0, 0, 0, 0xffff, 0x7777))
    s.req(XKB, 5, s.p("HBBBBBBxBh", 0x100, 0x01, 0x01, 1, 2, 0x04, 0x04, 1, -1))
    s.req(XKB, 5, s.p("HBBBBBBxBh", 0x100, 0x01, 0x03, 0, 0, 0x01, 0x05, 0, 0))
    s.req(XKB, 4, s.p("Hxx", 0x100))
    s.req(XKB, 6, s.p("Hxx", 0x100))

    def set_controls(change, wrap=0, options=0, button=1, delays=None, ctrls=(0, 0, 0, 0)):
        delays = delays or (660, 40, 300, 300, 160, 40, 30, 30, 500, 120)
        return (s.p("HBBBBHHHHBBHxxIII", 0x100, 0xff, 0x05, 0xff, 0x02, 0xffff, 0x3, 0xffff,
                    0x1, button, wrap, options, 0x1fff, 0x0008, change) +
                s.p("10H", *delays) + s.p("IIHH", *ctrls) + bytes(range(32)))
    s.req(XKB, 7, set_controls(0x780001ff, 0x40, 0x0fff, 2, ctrls=(0x1e, 0x10, 0x10, 0x10)))
    for change, wrap, options, button, delays in (
            (1 << 27, 0x90, 0, 1, None), (0, 0, 0x1000, 1, None), (1 << 4, 0, 0, 5, None),
            (1 << 0, 0, 0, 1, (0,) * 10), (1 << 7, 0, 0, 1, (1,) * 9 + (0,)),
            (1 << 5, 0, 0, 1, (1, 1, 1, 1, 1, 1, 1, 1, 0xfc00, 1)), (1 << 13, 0, 0, 1, None)):
        s.req(XKB, 7, set_controls(change, wrap, options, button, delays))
    s.req(XKB, 7, set_controls(0, ctrls=(0, 0, 0, 0)) + b"\0\0\0\0")
    s.req(XKB, 6, s.p("HxxI", 0x100, 0))


def xkb_get_map(s):
    # XKEYBOARD's GetMap: everything whole, partial ranges, an empty range,
    # each refused range and both masks at once.
    s.req(XKB, 0, s.p("HH", 1, 0))
    s.req(XKB, 8, s.p("HHHBBBBBBBBHBBBBBBxx", 0x100, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0))
    s.req(XKB, 8, s.p("HHHBBBBBBBBHBBBBBBxx", 0x100, 0, 0xff, 1, 2, 38, 3, 50, 5, 9, 100, 0x0f0f,
                      9, 10, 9, 100, 20, 30))
    s.req(XKB, 8, s.p("HHHBBBBBBBBHBBBBBBxx", 0x100, 0, 0x02, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0))
    s.req(XKB, 8, s.p("HHHBBBBBBBBHBBBBBBxx", 0x100, 0, 0xfe, 0, 0, 255, 2, 7, 1, 0, 0, 0, 0, 0,
                      0, 0, 0, 0))
    s.req(XKB, 8, s.p("HHHBBBBBBBBHBBBBBBxx", 0x100, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0))
    s.req(XKB, 8, s.p("HHHBBBBBBBBHBBBBBBxx", 0x100, 0x100, 0x200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0))


def xkb_set_map(s):
    # XKEYBOARD's SetMap: new symbols and actions for a key, a new type, the
    # lists, a wider keycode range, and refused sections and lengths.
    s.req(XKB, 0, s.p("HH", 1, 0))
    H = "HHHBBBBBBHBBHBBBBBBBBBBBBH"

    def head(present, flags=0, lo=8, hi=255, types=(0, 0), syms=(0, 0, 0), acts=(0, 0, 0),
             lists=((0, 0, 0),) * 4, vmods=0):
        flat = [v for l in lists for v in l]
        return s.p(H, 0x100, present, flags, lo, hi, types[0], types[1], syms[0], syms[1],
                   syms[2], acts[0], acts[1], acts[2], *flat, vmods)
    s.req(XKB, 9, head(0x02, syms=(38, 1, 2)) + s.p("BBBBBBH", 1, 0, 0, 0, 1, 2, 2) +
          s.p("II", 0x71, 0x51))
    s.req(XKB, 9, head(0x12, syms=(38, 1, 2), acts=(38, 1, 2)) +
          s.p("BBBBBBH", 1, 0, 0, 0, 1, 2, 2) + s.p("II", 0x71, 0x51) + s.p("Bxxx", 2) +
          bytes([3, 0, 1, 1, 0, 0, 0, 0]) + bytes(8))
    s.req(XKB, 9, head(0x01, types=(4, 1)) + s.p("BBHBBBx", 0, 3, 0, 3, 2, 0) +
          s.p("BBH", 1, 1, 0) + s.p("BBH", 2, 2, 0))
    s.req(XKB, 9, head(0xec, lists=((38, 2, 1), (38, 1, 1), (50, 1, 1), (38, 1, 1)),
                       vmods=0x0003) + s.p("BBBx", 38, 2, 5) + s.p("BBxx", 1, 2) +
          s.p("BBxx", 38, 0x10) + s.p("BBxx", 50, 0x04) + s.p("BxH", 38, 1))
    s.req(XKB, 9, head(0x40, lo=8, hi=255, vmods=1) + s.p("Bxxx", 1))
    s.req(XKB, 9, head(0x02, syms=(38, 2, 2)) + s.p("BBBBBBH", 1, 0, 0, 0, 1, 2, 2))
    s.req(XKB, 9, head(0x20, lists=((38, 4, 3), (0, 0, 0), (0, 0, 0), (0, 0, 0))) +
          s.p("BBBx", 38, 1, 0))
    s.req(XKB, 9, head(0x0100) + bytes(4))


def xkb_compat_devices(s):
    # XKEYBOARD's compatibility map, indicator and device requests: reads
    # in and out of range, a truncation and a regrowth with groups, totals
    # past 16 bits, indicator maps good and refused, named indicators, and
    # device information with buttons and an LED entry.
    s.req(XKB, 0, s.p("HH", 1, 0))
    s.req(XKB, 10, s.p("HBBHH", 0x100, 0x0f, 1, 0, 0))
    s.req(XKB, 10, s.p("HBBHH", 0x100, 0x03, 0, 60, 9))
    s.req(XKB, 10, s.p("HBBHH", 0x100, 0, 0, 0xffff, 2))
    interp = s.p("IBBBB", 0, 0x02, 0x04, 0xff, 0) + bytes([3, 0, 2, 2, 0, 0, 0, 0])
    s.req(XKB, 11, s.p("HxBBBHHxx", 0x100, 1, 0, 0x01, 67, 1) + interp + s.p("BBH", 0, 1, 8))
    s.req(XKB, 11, s.p("HxBBBHHxx", 0x100, 0, 1, 0, 5, 0))
    s.req(XKB, 11, s.p("HxBBBHHxx", 0x100, 0, 0, 0, 5, 0xfffe))
    s.req(XKB, 11, s.p("HxBBBHHxx", 0x100, 0, 1, 0, 3, 2) + interp * 2)
    s.req(XKB, 12, s.p("Hxx", 0x100))
    s.req(XKB, 13, s.p("HxxI", 0x100, 0xffffffff))
    imap = s.p("BBBBBBHI", 0x20, 0x02, 0, 0x04, 0x02, 0, 0, 0)
    s.req(XKB, 14, s.p("HxxI", 0x100, 0))
    s.req(XKB, 14, s.p("HxxI", 0x100, 0x400) + imap)
    s.req(XKB, 14, s.p("HxxI", 0x100, 0x3) + imap)
    s.req(XKB, 14, s.p("HxxI", 0x100, 1) + s.p("BBBBBBHI", 0, 0x01, 0, 0, 0, 0, 0, 0))
    s.req(XKB, 15, s.p("HHHxxI", 0x100, 0x300, 0x400, ATOM_WM_NAME))
    s.req(XKB, 15, s.p("HHHxxI", 0x100, 4, 0x400, 0x7ffffff0))
    s.req(XKB, 16, s.p("HHHxxIBBBBxBBBBBHI", 0x100, 0x300, 0x400, ATOM_STRING, 1, 1, 1, 1,
                       0x20, 0, 0, 0x04, 0x02, 0, 0))
    s.req(XKB, 16, s.p("HHHxxIBBBBxBBBBBHI", 0x100, 0, 0x400, ATOM_STRING, 0, 0, 0, 0,
                       0, 0x01, 0, 0x20, 0, 0, 0))
    for dev, wanted, cls, led_id in ((0x200, 0x02, 0x300, 0x400), (0x100, 0x1e, 0x500, 0x600),
                                     (0x100, 0x1c, 4, 7), (0x200, 0x01, 0, 0)):
        s.req(XKB, 24, s.p("HHBBBxHH", dev, wanted, 1, 0, 0, cls, led_id))
    s.req(XKB, 25, s.p("HBBHH", 0x200, 0, 1, 0x02, 0) + bytes([1, 0, 0, 0, 0, 0, 0, 0]))
    s.req(XKB, 25, s.p("HBBHH", 0x100, 0, 0, 0x1c, 1) +
          s.p("HHIIII", 0, 0x400, 1, 1, 0, 1) + s.p("I", ATOM_STRING) + imap)
    s.req(XKB, 25, s.p("HBBHH", 0x100, 0, 0, 0x10, 2) + s.p("HHIIII", 0, 0x400, 0, 0, 0, 0))


def shape_requests(s):
    # Version, rectangles in every operation and ordering, a mask from the
    # prologue's bitmap and None, a combine from the root, an offset, the
    # queries, a selection made and dropped, a ragged list, a root window.
    s.req(SHAPE, 0, b"")
    rects = s.p("hhHHhhHH", 0, 0, 10, 5, 12, 0, 4, 5)
    for op in range(5):
        s.req(SHAPE, 1, s.p("BBBxIhh", op, op & 1, 3, P_WIN, 1, 1) + rects)
    s.req(SHAPE, 1, s.p("BBBxIhh", 0, 0, 0, P_WIN, 32000, -32000) + s.p("hhHH", 32000, 0, 65535, 9))
    s.req(SHAPE, 6, s.p("IBxxx", P_WIN, 1))
    s.req(SHAPE, 2, s.p("BBxxIhhI", 1, 0, P_WIN, 2, 2, P_BITMAP))
    s.req(SHAPE, 2, s.p("BBxxIhhI", 0, 1, P_WIN, 0, 0, 0))
    s.req(SHAPE, 3, s.p("BBBxIhhI", 4, 0, 1, P_WIN, -3, 3, ROOT))
    s.req(SHAPE, 4, s.p("BxxxIhh", 0, P_WIN, 5, -5))
    s.req(SHAPE, 5, s.p("I", P_WIN))
    s.req(SHAPE, 7, s.p("I", P_WIN))
    s.req(SHAPE, 8, s.p("IBxxx", P_WIN, 0))
    s.req(SHAPE, 6, s.p("IBxxx", P_WIN, 0))
    s.req(SHAPE, 1, s.p("BBBxIhh", 0, 0, 0, P_WIN, 0, 0) + s.p("hh", 1, 1))
    s.req(SHAPE, 1, s.p("BBBxIhh", 0, 0, 0, ROOT, 0, 0))
    s.req(SHAPE, 4, s.p("BxxxIhh", 1, ROOT, 1, 1))


def misc_extensions(s):
    # Big requests turned on and used, the bug mode set and read, free IDs,
    # and XTEST: its version, cursors, core input of each kind (a bad
    # button, a device event) and grab immunity.
    s.req(BIGREQ, 0, b"")
    s.out += s.p("BBHI", 43, 0, 0, 2)
    s.out += s.p("BBHI", 127, 0, 0, 1)
    s.req(MITMISC, 0, s.p("Bxxx", 1))
    s.req(MITMISC, 1, b"")
    s.req(MITMISC, 0, s.p("Bxxx", 0))
    s.req(XCMISC, 0, s.p("HH", 1, 1))
    s.req(XCMISC, 1, b"")
    s.req(XCMISC, 2, s.p("I", 3))
    s.req(XTEST, 0, s.p("BxH", 2, 2))
    s.req(XTEST, 1, s.p("II", P_WIN, 1))
    s.req(XTEST, 1, s.p("II", P_WIN, P_CURSOR))

    def event(kind, detail, root=0, x=0, y=0):
        return s.p("BBHIIIIhhII", kind, detail, 0, 0, root, 0, 0, x, y, 0, 0)
    s.req(XTEST, 2, event(6, 0, ROOT, 40, 30))
    s.req(XTEST, 2, event(6, 1, 0, -5, 7))
    s.req(XTEST, 2, event(4, 1))
    s.req(XTEST, 2, event(5, 1))
    s.req(XTEST, 2, event(2, 38))
    s.req(XTEST, 2, event(3, 38))
    s.req(XTEST, 2, event(4, 0))
    s.req(XTEST, 2, event(70, 0) + event(64, 0))
    s.req(XTEST, 3, s.p("Bxxx", 1))
    s.req(XTEST, 3, s.p("Bxxx", 0))


def record_requests(s):
    # A context over all clients with every kind of range, read back,
    # changed, enabled (the stream ends the seed) after bad ranges.
    rng = s.p("BBBBBBHHBBHHBBBBBBBB", 10, 20, 1, 127, 128, 130, 0, 5, 131, 131, 1, 1,
              2, 5, 2, 3, 0, 17, 1, 1)
    s.req(RECORD, 0, s.p("HH", 1, 13))
    s.req(RECORD, 1, s.p("IBxxxIIII", RECORD_CTX, 7, 2, 2, 3, 2) + rng +
          s.p("BBBBBBHHBBHHBBBBBBBB", 15, 30, *([0] * 18)))
    s.req(RECORD, 2, s.p("IBxxxIII", RECORD_CTX, 0, 1, 1, P_WIN) +
          s.p("BBBBBBHHBBHHBBBBBBBB", 127, 130, *([0] * 18)))
    s.req(RECORD, 4, s.p("I", RECORD_CTX))
    s.req(RECORD, 3, s.p("III", RECORD_CTX, 1, 2))
    s.req(RECORD, 6, s.p("I", RECORD_CTX))
    s.req(RECORD, 5, s.p("I", RECORD_CTX))
    s.req(43, 0, b"")


def shm_requests(s):
    # The version; an attach (refused: the fuzzer's clients have no
    # credentials) and the image requests on the segment it did not get, a
    # bad read-only flag, a detach.
    s.req(SHM, 0, b"")
    s.req(SHM, 1, s.p("IIBxxx", BASE + 0x30, 0, 0))
    s.req(SHM, 1, s.p("IIBxxx", BASE + 0x31, 0, 2))
    s.req(SHM, 3, s.p("IIHHHHHHhhBBBxII", P_PIXMAP, P_GC, 16, 16, 8, 0, 8, 16, 1, 1, 24, 2, 1,
                      BASE + 0x30, 0))
    s.req(SHM, 4, s.p("IhhHHIBxxxII", P_PIXMAP, 0, 0, 8, 8, 0xFFFFFFFF, 1, BASE + 0x30, 4))
    s.req(SHM, 5, s.p("IIHHBxxxII", BASE + 0x32, P_WIN, 8, 8, 24, BASE + 0x30, 0))
    s.req(SHM, 2, s.p("I", BASE + 0x30))


def double_buffer(s):
    # Version, visual lists, two names of the prologue's window, a fill on
    # one, a swap in every action, a resize, the attributes, a window named
    # twice, a count that would wrap, a name given back.
    name, other = BASE + 0x50, BASE + 0x51
    s.req(DBE, 0, s.p("BBxx", 1, 0))
    s.req(DBE, 6, s.p("I", 0))
    s.req(DBE, 6, s.p("III", 2, ROOT, P_WIN))
    s.req(DBE, 1, s.p("IIBxxx", P_WIN, name, 2))
    s.req(DBE, 1, s.p("IIBxxx", P_WIN, other, 1))
    s.req(70, 0, s.p("IIhhHH", name, P_GC, 1, 1, 8, 8))
    for action in range(4):
        s.req(DBE, 3, s.p("IIBxxx", 1, P_WIN, action))
    s.req(12, 0, s.p("IHH", P_WIN, 0x0004 | 0x0008, 0) + s.p("II", 30, 20))
    s.req(DBE, 7, s.p("I", other))
    s.req(DBE, 3, s.p("IIBxxxIBxxx", 2, P_WIN, 0, P_WIN, 0))
    s.req(DBE, 3, s.p("I", 0x80000000))
    s.req(DBE, 4, b"")
    s.req(DBE, 5, b"")
    s.req(DBE, 2, s.p("I", name))


def errors_and_lengths(s):
    # Unknown ids, short requests and a zero length.
    s.req(8, 0, s.p("I", 0x1234))
    s.req(14, 0, b"")
    s.out += s.p("BBH", 16, 0, 0)
    s.req(20, 0, s.p("IIIII", 0, 0, 0, 0, 0))
    s.req(1, 0, s.p("IIhhHHHHI", WIN, ROOT, 0, 0, 0, 0, 0, 1, 0) + s.p("I", 0))


def prologue_resources(s):
    # The prologue's pixmaps as clip mask, tile and stipple, its window with
    # pixmap background and border, drawing and text through them.
    s.req(56, 0, s.p("II", P_GC, 0x80000) + s.p("I", P_BITMAP))
    s.req(70, 0, s.p("II", P_WIN, P_GC) + s.p("hhHH", 0, 0, 20, 20))
    s.req(56, 0, s.p("II", P_GC, 0x100 | 0x400) + s.p("II", 1, P_PIXMAP))
    s.req(70, 0, s.p("II", P_WIN, P_GC) + s.p("hhHH", 1, 1, 30, 30))
    s.req(56, 0, s.p("II", P_GC, 0x100 | 0x800 | 0x80000) + s.p("III", 2, P_BITMAP, 0))
    s.req(70, 0, s.p("II", P_PIXMAP, P_GC) + s.p("hhHH", 0, 0, 16, 16))
    s.req(2, 0, s.p("II", P_WIN, 0x0001 | 0x0004) + s.p("II", P_PIXMAP, P_PIXMAP))
    s.req(61, 1, s.p("IhhHH", P_WIN, 0, 0, 0, 0))
    s.req(12, 0, s.p("IHH", P_WIN, 0x0004 | 0x0008, 0) + s.p("II", 40, 40))
    text = b"fuzz"
    s.req(74, 0, s.p("IIhh", P_WIN, P_GC, 2, 12) + bytes([len(text), 0]) + text)
    s.req(62, 0, s.p("IIIhhhhHH", P_PIXMAP, P_WIN, P_GC, 0, 0, 4, 4, 8, 8))
    s.req(63, 0, s.p("IIIhhhhHHI", P_BITMAP, P_WIN, P_GC, 0, 0, 0, 0, 16, 16, 1))
    s.req(72, 0, s.p("IIHHhhBBxx", P_BITMAP, P_BITMAP_GC, 4, 4, 0, 0, 0, 1) + s.p("IIII", 0xf, 0, 0xf, 0))
    s.req(59, 0, s.p("Ihh", P_GC, 0, 0) + s.p("hhHH", 0, 0, 5, 5))
    s.req(2, 0, s.p("II", P_WIN, 0x4000) + s.p("I", P_CURSOR))


def input_requests(s):
    # Focus to a mapped window and back, the pointer's position, the
    # controls, the mappings and the keymap.
    s.req(1, 0, s.p("IIhhHHHHI", WIN, ROOT, 0, 0, 30, 30, 0, 1, 0) +
          s.p("II", 0x0800, 0x200000 | 0x4000 | 0x30))
    s.req(8, 0, s.p("I", WIN))
    s.req(42, 2, s.p("II", WIN, 0))
    s.req(43, 0, b"")
    s.req(38, 0, s.p("I", WIN))
    s.req(42, 1, s.p("II", 1, 0))
    s.req(105, 0, s.p("hhhBB", 3, 2, 5, 1, 1))
    s.req(106, 0, b"")
    s.req(102, 0, s.p("I", 0x02 | 0x10 | 0x20) + s.p("III", 40, 2, 1))
    s.req(103, 0, b"")
    s.req(104, 0x9c, b"")
    s.req(117, 0, b"")
    s.req(116, 3, bytes([3, 2, 1]))
    s.req(119, 0, b"")
    s.req(118, 1, bytes([50, 0, 37, 64, 0, 0, 0, 0]))
    s.req(100, 1, s.p("BBxx", 8, 2) + s.p("II", 0x61, 0x41))
    s.req(101, 0, s.p("BBxx", 8, 1))
    s.req(44, 0, b"")
    s.req(4, 0, s.p("I", WIN))


def grab_requests(s):
    # Active and passive grabs, AllowEvents, motion history, warping,
    # SendEvent and cursor colours on the prologue's window and cursor.
    s.req(8, 0, s.p("I", P_WIN))
    s.req(26, 1, s.p("IHBBIII", P_WIN, 0x4 | 0x40, 0, 1, 0, P_CURSOR, 0))
    s.req(30, 0, s.p("IIHxx", P_CURSOR, 0, 0x8))
    s.req(35, 1, s.p("I", 0))
    s.req(35, 2, s.p("I", 0))
    s.req(27, 0, s.p("I", 0))
    s.req(31, 1, s.p("IIBBxx", P_WIN, 0, 0, 1))
    s.req(35, 7, s.p("I", 0))
    s.req(32, 0, s.p("I", 0))
    s.req(28, 1, s.p("IHBBIIBxH", P_WIN, 0x4, 0, 1, P_WIN, 0, 0, 0x8000))
    s.req(29, 1, s.p("IHxx", P_WIN, 0x1))
    s.req(33, 1, s.p("IHBBBxxx", P_WIN, 0x8000, 0, 1, 0))
    s.req(34, 10, s.p("IHxx", P_WIN, 0x4))
    s.req(39, 0, s.p("III", P_WIN, 0, 0))
    s.req(41, 0, s.p("IIhhHHhh", 0, P_WIN, 0, 0, 0, 0, 3, 4))
    s.req(25, 1, s.p("II", 1, 0x4) + s.p("BBHI", 33, 32, 0, P_WIN) + b"\0" * 24)
    s.req(25, 0, s.p("II", P_WIN, 0) + s.p("BBHI", 22, 0, 0, P_WIN) + b"\0" * 24)
    s.req(96, 0, s.p("IHHHHHH", P_CURSOR, 1, 2, 3, 4, 5, 6))


def every_drawing_request(s):
    # Each drawing, image and text request on the prologue's pixmap, window
    # and bitmap, with the odd forms: a one-point line, a relative polygon,
    # images in all three formats, GetImage in bands, text items with a
    # font shift and deltas.
    pts = s.p("hhhhhh", 1, 1, 9, 3, -2, 5)
    s.req(62, 0, s.p("IIIhhhhHH", P_WIN, P_PIXMAP, P_GC, 0, 0, 2, 2, 12, 12))
    s.req(63, 0, s.p("IIIhhhhHHI", P_PIXMAP, P_BITMAP, P_BITMAP_GC, 0, 0, 0, 0, 16, 16, 1 << 23))
    s.req(64, 1, s.p("II", P_PIXMAP, P_GC) + pts)
    s.req(65, 0, s.p("II", P_PIXMAP, P_GC) + s.p("hh", 4, 4))
    s.req(65, 1, s.p("II", P_WIN, P_GC) + pts)
    s.req(66, 0, s.p("II", P_PIXMAP, P_GC) + s.p("hhhh", 0, 15, 15, 0))
    s.req(67, 0, s.p("II", P_WIN, P_GC) + s.p("hhHH", 1, 1, 10, 6))
    s.req(68, 0, s.p("II", P_PIXMAP, P_GC) + s.p("hhHHhh", 0, 0, 12, 8, 0, 360 * 64))
    s.req(69, 0, s.p("IIBBxx", P_PIXMAP, P_GC, 2, 1) + pts)
    s.req(70, 0, s.p("II", P_BITMAP, P_BITMAP_GC) + s.p("hhHH", -3, -3, 40, 4))
    s.req(71, 0, s.p("II", P_WIN, P_GC) + s.p("hhHHhh", 2, 2, 9, 9, 90 * 64, -45 * 64))
    s.req(72, 0, s.p("IIHHhhBBxx", P_PIXMAP, P_GC, 3, 2, 1, 1, 5, 1) + s.p("II", 0x7f, 0x15))
    s.req(72, 1, s.p("IIHHhhBBxx", P_BITMAP, P_BITMAP_GC, 2, 1, 0, 0, 0, 1) + s.p("I", 3))
    s.req(72, 2, s.p("IIHHhhBBxx", P_PIXMAP, P_GC, 2, 2, 14, 14, 0, 24) + s.p("IIII", 1, 2, 3, 4))
    s.req(73, 1, s.p("IhhHHI", P_PIXMAP, 0, 0, 16, 16, 0x800001))
    s.req(73, 2, s.p("IhhHHI", P_WIN, 0, 0, 32, 32, 0xffffffff))
    s.req(73, 2, s.p("IhhHHI", P_BITMAP, 2, 2, 8, 8, 1))
    shift = bytes([255]) + struct.pack(">I", P_FONT)
    s.req(74, 0, s.p("IIhh", P_WIN, P_GC, 2, 12) + bytes([2, 1]) + b"ab" + shift +
          bytes([1, 0xfe]) + b"c")
    s.req(75, 0, s.p("IIhh", P_PIXMAP, P_GC, 0, 10) + bytes([2, 3, 0, 65, 0, 66]))
    s.req(76, 3, s.p("IIhh", P_PIXMAP, P_GC, 1, 10) + b"xyz")
    s.req(77, 2, s.p("IIhh", P_WIN, P_GC, 1, 10) + bytes([0, 72, 0, 105]))
    # Lists that are not whole records, and a huge image in a short request.
    s.req(68, 0, s.p("II", P_PIXMAP, P_GC) + b"\0" * 20)
    s.req(72, 2, s.p("IIHHhhBBxx", P_PIXMAP, P_GC, 32768, 32768, 0, 0, 0, 24))


def huge_arcs(s):
    # Outlines and fills of the largest arcs on the prologue's bitmap and pixmap: ones
    # round the drawable, ones through it, a far arc ending where a crossing
    # one starts, with thin, wide, solid and dashed lines and xor.
    round_ = s.p("hhHHhh", -32000, -32000, 65535, 65535, 0, 360 * 64)
    through = s.p("hhHHhh", -32759, 4, 65535, 65535, 0, 360 * 64)
    part = s.p("hhHHhh", -32759, 4, 65535, 65535, 80 * 64, 25 * 64)
    chain = s.p("hhHHhh", 32755, 32767, 60, 81, 180 * 64, 180 * 64) + \
        s.p("hhHHhh", -32720, 40, 65535, 65535, 0, 180 * 64)
    arcs = round_ * 3 + through + part + chain
    # Function, line width and line style.
    for values in ((6, 0, 0), (3, 0, 1), (3, 3, 0), (6, 3, 2), (6, 200, 1)):
        for gc, drawable in ((P_BITMAP_GC, P_BITMAP), (P_GC, P_PIXMAP)):
            s.req(56, 0, s.p("II", gc, 0x31) + s.p("III", *values))
            s.req(68, 0, s.p("II", drawable, gc) + arcs)
    # The same filled, as chords and as pie slices.
    for mode in (0, 1):
        for gc, drawable in ((P_BITMAP_GC, P_BITMAP), (P_GC, P_PIXMAP)):
            s.req(56, 0, s.p("II", gc, 1 << 22) + s.p("I", mode))
            s.req(71, 0, s.p("II", drawable, gc) + arcs)


def wide_arcs_past_centre(s):
    # Double-dashed arcs whose lines are far wider than they are high, on
    # the prologue's bitmap: every piece's band reaches past the centre,
    # and the rows between its table and the bitmap show nothing.
    round_ = s.p("hhHHhh", -32000, -32000, 65535, 65535, 0, 360 * 64)
    flat = s.p("hhHHhh", 1, 7168, 49407, 256, -24064, -24321)
    low = s.p("hhHHhh", 0, 0, 40960, 24575, 16128, -257)
    for function, width in ((6, 36864), (3, 65535)):
        s.req(56, 0, s.p("II", P_BITMAP_GC, 0x31) + s.p("III", function, width, 2))
        s.req(68, 0, s.p("II", P_BITMAP, P_BITMAP_GC) + round_ + flat + low)


def huge_polygons(s):
    # General polygons and wide lines zigzagging between far corners through
    # the prologue's bitmap and pixmap, with both fill rules and with xor.
    zigzag = (s.p("hh", -32000, -32000) + s.p("hh", 32000, 31000)) * 40
    fan = b"".join(s.p("hh", -500 + 7 * i, -20000 + i % 3) + s.p("hh", i % 16, i % 16)
                   for i in range(40))
    for rule in (0, 1):
        for gc, drawable in ((P_BITMAP_GC, P_BITMAP), (P_GC, P_PIXMAP)):
            s.req(56, 0, s.p("II", gc, 1 << 9) + s.p("I", rule))
            for points in (zigzag, fan):
                s.req(69, 0, s.p("IIBBxx", drawable, gc, 0, 0) + points)
    for gc, drawable in ((P_BITMAP_GC, P_BITMAP), (P_GC, P_PIXMAP)):
        s.req(56, 0, s.p("II", gc, 0x91) + s.p("III", 6, 3, 1))
        s.req(65, 0, s.p("II", drawable, gc) + zigzag)


def huge_regions(s):
    # Clip lists and shapes whose regions grow with the product of their
    # rectangles: rows across columns, and large rectangles each across all
    # the others' rows, then drawn through and combined.
    n = 96
    grid = b"".join(s.p("hhHH", -n, 2 * i - n, 2 * n, 1) + s.p("hhHH", 2 * i - n, -n, 1, 2 * n)
                    for i in range(n))
    across = b"".join(s.p("hhHH", -30000 + 277 * i, -30000 + 131 * (i * 7 % 200), 30000, 30000)
                      for i in range(200))
    for rects in (grid, across):
        s.req(59, 0, s.p("Ihh", P_GC, 0, 0) + rects)
        s.req(70, 0, s.p("II", P_PIXMAP, P_GC) + s.p("hhHH", 0, 0, 16, 16))
    rows = b"".join(s.p("hhHH", -n, 2 * i - n, 2 * n, 1) for i in range(n))
    columns = b"".join(s.p("hhHH", 2 * i - n, -n, 1, 2 * n) for i in range(n))
    s.req(SHAPE, 1, s.p("BBBxIhh", 0, 0, 0, P_WIN, 0, 0) + rows)
    s.req(SHAPE, 1, s.p("BBBxIhh", 1, 0, 0, P_WIN, 0, 0) + columns)
    s.req(SHAPE, 3, s.p("BBBxIhhI", 2, 1, 0, P_WIN, 1, 1, P_WIN))
    s.req(70, 0, s.p("II", P_WIN, P_GC) + s.p("hhHH", 0, 0, 40, 40))


def huge_dashes(s):
    # Wide dashed lines tens of thousands long on the prologue's bitmap and
    # pixmap, slanted and along the axes: through the drawable, passing it
    # by, ending in it; as segments and as a polyline with joins; with each
    # cap style, dash lists of one to three lengths and odd offsets.
    segs = s.p("hhhh", -32000, -32000, 32000, 32000) + \
        s.p("hhhh", -32000, -32000, 32000, -31000) + \
        s.p("hhhh", 32767, -32768, 5, 7) + \
        s.p("hhhh", -32768, 9, 32767, 9) + \
        s.p("hhhh", 3, 32767, 11, -32768)
    line = s.p("hhhhhhhhhh", -32000, -31000, 8, 8, 32000, -32000, -32768, 32767, 32767, 32000)
    styles = ((6, 3, 2, 0, 0, b"\x04\x04"), (3, 5, 1, 1, 3, b"\x07"),
              (6, 9, 1, 2, 1, b"\x05\x0a\x0f"), (10, 200, 2, 3, 7, b"\x01\x02"))
    for function, width, style, cap, offset, dashes in styles:
        for gc, drawable in ((P_BITMAP_GC, P_BITMAP), (P_GC, P_PIXMAP)):
            s.req(56, 0, s.p("II", gc, 0x71) + s.p("IIII", function, width, style, cap))
            s.req(58, 0, s.p("IHH", gc, offset, len(dashes)) + dashes)
            s.req(66, 0, s.p("II", drawable, gc) + segs)
            s.req(65, 0, s.p("II", drawable, gc) + line)


def wide_round_caps(s):
    # Lines far wider than the prologue's drawables with round caps and
    # joins: on-off dashes whose every cap is a half disk of tens of
    # thousands of rows, and solid segments, polylines and rectangles of
    # the widest lines.
    segs = s.p("hhhh", -32000, -32000, 32000, 32000) + \
        s.p("hhhh", 32767, -32768, 5, 7) + \
        s.p("hhhh", -32768, 9, 32767, 9)
    line = s.p("hhhhhhhh", -32000, -31000, 8, 8, 32000, -32000, 3, 32767)
    rect = s.p("hhHH", -30000, -30000, 60000, 60000)
    # The dashed ones on the bitmap and pixmap, the solid ones on the
    # window too.
    on = ((P_BITMAP_GC, P_BITMAP), (P_GC, P_PIXMAP))
    for function, width, style, cap, join, drawables in ((1, 36873, 1, 2, 0, on),
                                                         (3, 65535, 0, 2, 1, on + ((P_GC, P_WIN),)),
                                                         (6, 65535, 0, 1, 1, on + ((P_GC, P_WIN),))):
        for gc, drawable in drawables:
            s.req(56, 0, s.p("II", gc, 0xf1) + s.p("IIIII", function, width, style, cap, join))
            s.req(58, 0, s.p("IHH", gc, 0, 2) + b"\x04\x04")
            s.req(66, 0, s.p("II", drawable, gc) + segs)
            s.req(65, 0, s.p("II", drawable, gc) + line)
            s.req(67, 0, s.p("II", drawable, gc) + rect)


def cursors_saver_path(s):
    # Cursors from the prologue's bitmap and the cursor font, their sizes,
    # the saver forced on and off, the font path read and set again, and
    # the close-down mode.
    s.req(93, 0, s.p("III", CURSOR, P_BITMAP, P_BITMAP) + s.p("HHHHHHHH", 0, 0, 0, 1, 1, 1, 8, 8))
    s.req(95, 0, s.p("I", CURSOR))
    s.req(94, 0, s.p("IIIHH", CURSOR, P_CURSOR_FONT, 0, 68, 0) + s.p("HHHHHH", 0, 0, 0, 1, 1, 1))
    s.req(97, 0, s.p("IHH", P_WIN, 16, 16))
    s.req(97, 1, s.p("IHH", P_WIN, 5, 5))
    s.req(107, 0, s.p("hhBBxx", 1, 0, 0, 1))
    s.req(108, 0, b"")
    s.req(115, 1, b"")
    s.req(115, 0, b"")
    s.req(107, 0, s.p("hhBBxx", -1, -1, 2, 2))
    s.req(52, 0, b"")
    path = b"/Corvane/lib/X11/fonts/misc/"
    s.req(51, 0, s.p("Hxx", 1) + bytes([len(path)]) + path)
    s.req(112, 1, b"")
    s.req(112, 0, b"")
    s.req(113, 0, s.p("I", 0))


def saver_and_power(s):
    # A saver window described with the prologue's pixmap and cursor, the
    # saver forced on and off with it, replaced, unset; then the power
    # times, levels and switches, and wrong lengths of both.
    s.req(SAVER, 0, s.p("BBxx", 1, 0))
    s.req(SAVER, 2, s.p("II", ROOT, 3))
    s.req(SAVER, 1, s.p("I", ROOT))
    s.req(SAVER, 3, s.p("IhhHHHBBII", ROOT, 1, 2, 30, 40, 0, 0, 0, 0, 0x4801) +
          s.p("III", P_PIXMAP, 0x8000, P_CURSOR))
    s.req(115, 1, b"")
    s.req(SAVER, 1, s.p("I", P_WIN))
    s.req(115, 0, b"")
    s.req(SAVER, 3, s.p("IhhHHHBBII", ROOT, 0, 0, 10, 10, 0, 2, 0, 0, 0x2000) +
          s.p("I", COLORMAP))
    s.req(SAVER, 3, s.p("IhhHHHBBII", ROOT, 0, 0, 10, 10, 0, 0, 0, 0, 3) + s.p("I", 0))
    s.req(115, 1, b"")
    s.req(SAVER, 4, s.p("I", ROOT))
    s.req(115, 0, b"")
    s.req(SAVER, 2, s.p("II", ROOT, 0))
    s.req(SAVER, 1, b"")
    s.req(DPMS, 0, s.p("HH", 1, 1))
    s.req(DPMS, 3, s.p("HHHxx", 1, 2, 3))
    s.req(DPMS, 2, b"")
    s.req(DPMS, 4, b"")
    s.req(DPMS, 6, s.p("Hxx", 3))
    s.req(DPMS, 7, b"")
    s.req(DPMS, 5, b"")
    s.req(DPMS, 3, s.p("HHHxx", 1200, 1800, 2400))
    s.req(DPMS, 1, s.p("I", 0))


def counted(s, text):
    return pad(s.p("H", len(text)) + text)


def xkb_geometry(s, colours=(b"white", b"black"), key_colour=0, logo_type=5):
    # A small geometry: a property, colours, two shapes, a section with two
    # rows, two doodads and an overlay, three geometry-wide doodads and a
    # key alias.  Predefined atoms serve as names.
    body = counted(s, b"label font") + counted(s, b"layout") + counted(s, b"test")
    body += b"".join(counted(s, c) for c in colours)
    body += s.p("IBBBx", 1, 1, 0, 255) + s.p("BBxxhhhh", 2, 1, 0, 0, 18, -2)
    body += s.p("IBBBx", 2, 2, 1, 0) + s.p("BBxxhh", 1, 0, 5, 5)
    body += s.p("BBxxhhhh", 2, 2, 0, 0, 10, -4)
    body += s.p("IhhHHhBBBBxx", 3, 10, -5, 300, 100, 900, 3, 2, 2, 1)
    body += s.p("hhBBxx", 1, 2, 2, 0) + b"K001" + s.p("hBB", 0, 0, key_colour)
    body += b"K002" + s.p("hBB", -3, 0, 0)
    body += s.p("hhBBxx", 20, 2, 1, 1) + b"K003" + s.p("hBB", 1, 1, 1)
    body += s.p("IBBhhhBB6x", 4, 1, 1, 0, 0, 45, 1, 0)
    body += s.p("IBBhhxxBBB5x", 5, 4, 2, 5, 6, 1, 0, 1)
    body += s.p("IB3x", 6, 1) + s.p("BBxx", 1, 1) + b"OV01K003"
    body += s.p("IBBhhhBB6x", 7, 2, 0, 0, 0, -90, 0, 0)
    body += s.p("IBBhhhhhB3x", 8, 3, 4, 7, 8, 0, 50, 10, 1) + counted(s, b"Text")
    body += counted(s, b"font")
    body += s.p("IBBhhhBB6x", 9, logo_type, 5, 1, 2, 1800, 1, 1) + counted(s, b"logo")
    body += b"K001AL01"
    fixed = s.p("HBBIHHHHHHBBxx", 0x100, 2, 1, 10, 400, 150, 1, len(colours), 3, 1, 0, 1)
    s.req(XKB, 20, fixed + body)


def xkb_names_geometry(s):
    # XKEYBOARD's names and geometry: GetNames of everything, SetNames of
    # every part and with refused values, SetGeometry good and refused,
    # GetGeometry of the keyboard's own and of an unknown name.
    s.req(XKB, 0, s.p("HH", 1, 0))
    s.req(XKB, 17, s.p("HxxI", 0x100, 0x3fff))
    s.req(XKB, 18, s.p("HHIBBBBIBBBBBxH", 0x100, 0x4, 0x3f41 | 0x80, 4, 1, 3, 2, 0x200, 0x2,
                       1, 38, 1, 1, 2) +
          s.p("II", 10, 11) + s.p("BBxx", 0, 2) +
          s.p("II", 17, 18) + s.p("III", 19, 20, 21) + b"AC01" + b"AC01QWER" + s.p("I", 22))
    s.req(XKB, 18, s.p("HHIBBBBIBBBBBxH", 0x100, 0, 0x40, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0) +
          s.p("I", 0x7fffff00))
    s.req(XKB, 18, s.p("HHIBBBBIBBBBBxH", 0x100, 0, 0x400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
    s.req(XKB, 17, s.p("HxxI", 0x100, 0x3fff))
    xkb_geometry(s)
    s.req(XKB, 19, s.p("HxxI", 0x100, 0))
    xkb_geometry(s, colours=(b"white",))
    xkb_geometry(s, colours=(b"white", b"white"))
    xkb_geometry(s, key_colour=2)
    xkb_geometry(s, logo_type=6)
    s.req(XKB, 19, s.p("HxxI", 0x100, 10))
    s.req(XKB, 19, s.p("HxxI", 0x100, 0x7fffff00))


def display_extensions(s):
    # Video modes: the readers, a mode added with private words, validated,
    # switched to and back, the viewport moved and deleted again; the misc
    # settings; direct graphics on, a fill, a page and off again.
    mode = s.p("IHHHHHHHHII", 40000, 800, 848, 968, 1056, 600, 601, 605, 628, 5, 2)
    for minor in (1, 4, 6, 11):
        s.req(VIDMODE, minor, s.p("HH", 0, 0))
    s.req(VIDMODE, 0, b"")
    s.req(VIDMODE, 7, s.p("I", 0) + mode + s.p("IHHHHHHHHI", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) +
          s.p("ii", 7, -1))
    s.req(VIDMODE, 9, s.p("I", 0) + mode + s.p("ii", 7, -1))
    s.req(VIDMODE, 10, s.p("I", 0) + mode + s.p("ii", 7, -1))
    s.req(VIDMODE, 12, s.p("HHII", 0, 0, 5000, 5000))
    s.req(VIDMODE, 3, s.p("Hh", 0, 1))
    s.req(VIDMODE, 5, s.p("HH", 0, 1))
    s.req(VIDMODE, 5, s.p("HH", 0, 0))
    s.req(VIDMODE, 8, s.p("I", 0) + mode + s.p("ii", 7, -1))
    s.req(VIDMODE, 9, s.p("I", 0) + s.p("IHHHHHHHHII", 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0x40000000))
    for minor in (0, 3, 4):
        s.req(CVNMISC, minor, b"")
    s.req(CVNMISC, 1, s.p("HH", 0, 0))
    s.req(CVNMISC, 5, s.p("IIIIIBBxxII", 126, 0, 0, 0, 3, 1, 0, 50, 0x80))
    s.req(CVNMISC, 6, s.p("IIIBxxx", 0, 30, 500, 0))
    s.req(DGA, 0, b"")
    s.req(DGA, 1, s.p("HH", 0, 0))
    s.req(DGA, 2, s.p("HH", 0, 2))
    s.req(DGA, 11, s.p("HHIIhhHH", 0, 0, P_WIN, P_GC, 0, 0, 4, 4))
    s.req(DGA, 10, s.p("HHIIhhhhHH", 0, 0, P_WIN, P_GC, 0, 0, 2, 2, 4, 4))
    s.req(DGA, 6, s.p("HH", 0, 1))
    s.req(DGA, 7, s.p("HHI", 0, 0, COLORMAP))
    s.req(DGA, 8, s.p("HH", 0, 0))
    s.req(DGA, 2, s.p("HH", 0, 0))


def xkb_by_name(s):
    # UseExtension, ListComponents from a listing file and from the keymap
    # compiler, GetKbdByName without and with loading, a mask error and a
    # specification past the request's end.
    def specs(*names):
        return b"".join(bytes([len(n)]) + n for n in names)

    ours = (b"", b"corvane(pc)", b"corvane", b"corvane", b"pc+us", b"corvane(pc104)")
    s.req(XKB, 0, s.p("HH", 1, 0))
    s.req(XKB, 22, s.p("HH", 0x100, 10) + specs(b"", b"*", b"", b"", b"", b""))
    s.req(XKB, 22, s.p("HH", 0x100, 1) + specs(b"corv*", b"", b"c+o", b"     ", b"", b"pc(us)x"))
    s.req(XKB, 23, s.p("HHHBx", 0x100, 0, 0x7f, 0) + specs(*ours))
    s.req(XKB, 23, s.p("HHHBx", 0x100, 0x100, 0, 0) + specs(*ours))
    s.req(XKB, 23, s.p("HHHBx", 0x100, 0, 0x40, 0) + specs(b"", b"", b"", b"", b"", b""))
    s.req(XKB, 23, s.p("HHHBx", 0x100, 0, 0, 1) + specs(*ours))
    s.req(XKB, 22, s.p("HH", 0x100, 10) + bytes([200]) + b"corvane")


SEEDS = {
    "prologue-resources": prologue_resources,
    "window-tree": window_tree,
    "atoms-properties": atoms_and_properties,
    "fonts-drawing": fonts_and_drawing,
    "pixmaps-colours": pixmaps_and_colours,
    "queries": misc_queries,
    "errors": errors_and_lengths,
    "sync": sync_counters_alarms,
    "shape": shape_requests,
    "xkb": xkb_requests,
    "shm": shm_requests,
    "record": record_requests,
    "xie": xie_queries,
    "double-buffer": double_buffer,
    "xinput": xinput_requests,
    "input": input_requests,
    "grabs": grab_requests,
    "drawing": every_drawing_request,
    "huge-arcs": huge_arcs,
    "wide-arcs-past-centre": wide_arcs_past_centre,
    "huge-polygons": huge_polygons,
    "huge-dashes": huge_dashes,
    "wide-round-caps": wide_round_caps,
    "huge-regions": huge_regions,
    "cursors-saver-path": cursors_saver_path,
    "misc-extensions": misc_extensions,
    "saver-power": saver_and_power,
    "xkb-state-controls": xkb_state_controls,
    "xkb-get-map": xkb_get_map,
    "xkb-set-map": xkb_set_map,
    "xkb-compat-devices": xkb_compat_devices,
    "xkb-names-geometry": xkb_names_geometry,
    "xkb-by-name": xkb_by_name,
    "display-extensions": display_extensions,
}


def dictionary():
    # The prologue's resources and the root in both byte orders, as the
    # fuzzer makes and finds them.
    names = ("bitmap", "pixmap", "gc", "window", "font", "cursor", "bitmap_gc", "cursor_font")
    ids = list(zip(names, (P_BITMAP, P_PIXMAP, P_GC, P_WIN, P_FONT, P_CURSOR, P_BITMAP_GC,
                           P_CURSOR_FONT))) + [("root", ROOT)]

    def escaped(data):
        return "".join(f"\\x{b:02x}" for b in data)
    lines = ["# Written by make_dispatch_seeds.py.",
             "# Resources the dispatch fuzzer's prologue makes, in both byte orders."]
    for name, rid in ids:
        for tag, order in (("lsb", "<"), ("msb", ">")):
            lines.append(f'{name}_{tag}="{escaped(struct.pack(order + "I", rid))}"')
    lines += ["# A text item's font shift to the prologue's font, and the image formats",
              "# with the pixmap's depth.",
              f'font_shift="\\xff{escaped(struct.pack(">I", P_FONT))}"',
              'image_z24="\\x00\\x18"',
              'image_bitmap="\\x00\\x01"']
    return ("\n".join(lines) + "\n").encode()


def files(out):
    made = {os.path.join(HERE, "dispatch.dict"): dictionary()}
    for name, build in SEEDS.items():
        for first, order, tag in ((0, "<", "lsb"), (1, ">", "msb")):
            s = Stream(order)
            build(s)
            made[os.path.join(out, f"{name}-{tag}.bin")] = bytes([first]) + bytes(s.out)
    return made


def main():
    # With --check, writes nothing and fails when a file differs from what
    # it would write.
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    out = args[0] if args else os.path.join(HERE, "seeds-dispatch")
    stale = []
    for path, data in files(out).items():
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(path)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for path in stale:
        print(f"{path}: not as make_dispatch_seeds.py writes it", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
