"""What clients meet on the default server and its boards: depth 1 listed
for bitmaps at every pixel size, opaque text that copies the GC's colours
whatever its function and fill style, and an event received and sent on
again with SendEvent."""

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.protocol import event

from conftest import start_server, stop_server
from test_glint_screen import BOARDS, board_server, checked

MEMORY = "memory"


def depths_of(display):
    return {d.depth: d.visuals for d in display.screen().allowed_depths}


def a_bitmap_reads_back(display):
    """A depth-1 pixmap made, drawn into and read back."""
    pix = display.screen().root.create_pixmap(19, 3, 1)
    gc = pix.create_gc(foreground=0, background=0)
    pix.fill_rectangle(gc, 0, 0, 19, 3)
    gc.change(foreground=1)
    pix.fill_rectangle(gc, 2, 1, 15, 1)
    img = pix.get_image(0, 0, 19, 3, X.ZPixmap, 1)
    assert img.depth == 1
    rows = [int.from_bytes(img.data[i:i + 4], "little") for i in range(0, 12, 4)]
    assert rows == [0, 0x1FFFC, 0]  # least significant bit first
    pix.free()


CASES = [(machine, ramdac, bpp, depth) for machine, ramdac, sizes in BOARDS
         for bpp, depth in sizes.items()]


@pytest.mark.parametrize("machine,ramdac,bpp,depth", CASES,
                         ids=[f"{c[0].split(':')[0]}-{c[2]}" for c in CASES])
def test_depth_one_is_listed_on_every_board_and_size(tmp_path, machine, ramdac, bpp, depth):
    server = board_server(tmp_path, machine, ramdac, ["-bpp", str(bpp)])
    try:
        display = Xlib.display.Display(server.DISPLAY)
        depths = depths_of(display)
        assert display.screen().root_depth == depth
        assert sorted(depths) == sorted({1, depth}), f"{machine} at {bpp}: {sorted(depths)}"
        assert depths[1] == []  # no window visual of depth 1
        assert any(v.visual_id == display.screen().root_visual for v in depths[depth])
        a_bitmap_reads_back(display)
        display.close()
        checked(server)
    finally:
        stop_server(server)


@pytest.mark.memory_screen
@pytest.mark.parametrize("bpp", [8, 16, 32])
def test_depth_one_is_listed_on_the_memory_screen(tmp_path, bpp):
    server = start_server(tmp_path, ["-bpp", str(bpp)])
    try:
        display = Xlib.display.Display(server.DISPLAY)
        depths = depths_of(display)
        assert 1 in depths and depths[1] == []
        a_bitmap_reads_back(display)
        display.close()
    finally:
        stop_server(server)


FG, BG = 0x3355CC, 0x9A3C1F
# GC changes the opaque text must not follow, but for the plane mask.
GC_CASES = [
    ("copy", {}),
    ("clear", {"function": X.GXclear}),
    ("copy inverted", {"function": X.GXcopyInverted}),
    ("set", {"function": X.GXset}),
    ("xor", {"function": X.GXxor}),
    ("set, tiled", {"function": X.GXset, "fill_style": X.FillTiled}),
    ("copy, stippled", {"fill_style": X.FillStippled}),
    ("plane mask", {"plane_mask": 0x0F0F0F}),
    ("set, plane mask", {"function": X.GXset, "plane_mask": 0xF0F0F0}),
    ("copy inverted, plane mask", {"function": X.GXcopyInverted, "plane_mask": 0x00FFF0}),
]


@pytest.mark.parametrize("bpp", [16, 24, 32])
def test_opaque_text_copies_its_colours_whatever_the_function(tmp_path, bpp):
    server = start_server(tmp_path, ["-bpp", str(bpp)])
    try:
        display = Xlib.display.Display(server.DISPLAY)
        screen = display.screen()
        depth = screen.root_depth
        size = {f.depth: f.bits_per_pixel for f in display.display.info.pixmap_formats}[depth] // 8
        mask = (1 << depth) - 1
        fg, bg = FG & mask, BG & mask
        win = screen.root.create_window(0, 0, 60, 40, 0, depth, background_pixel=0,
                                        override_redirect=1)
        win.map()
        fixed = display.open_font("fixed")
        tile = win.create_pixmap(4, 4, depth)
        tile.fill_rectangle(tile.create_gc(foreground=0x123456 & mask), 0, 0, 4, 4)
        stipple = win.create_pixmap(4, 4, 1)
        stipple.fill_rectangle(stipple.create_gc(foreground=0), 0, 0, 4, 4)

        def drawn(values, text8):
            win.clear_area(0, 0, 60, 40)
            gc = win.create_gc(foreground=fg, background=bg, font=fixed, tile=tile,
                               stipple=stipple, **values)
            if text8:
                win.image_text(gc, 4, 14, "k")
            else:
                win.image_text_16(gc, 4, 30, [ord("k")])
            gc.free()
            data = win.get_image(0, 0, 60, 40, X.ZPixmap, 0xFFFFFFFF).data
            return [int.from_bytes(data[i:i + size], "little") for i in range(0, len(data), size)]

        for text8, box_y in ((True, 3), (False, 19)):
            want = drawn({}, text8)
            assert want[box_y * 60 + 4] == bg
            for name, values in GC_CASES:
                got = drawn(values, text8)
                pm = values.get("plane_mask", 0xFFFFFFFF) & mask
                # The window's background is 0: only the planes written show.
                expected = [p & pm for p in want]
                assert got[box_y * 60 + 4] == bg & pm, \
                    f"{name} at {bpp} bpp: box pixel {got[box_y * 60 + 4]:#x}"
                bad = [(i % 60, i // 60, hex(g), hex(e))
                       for i, (g, e) in enumerate(zip(got, expected)) if g != e]
                assert not bad, f"{name} at {bpp} bpp, ImageText{8 if text8 else 16}: {bad[:5]}"
        display.close()
        checked(server)
    finally:
        stop_server(server)


def test_a_received_event_sent_on_keeps_its_type(tmp_path):
    server = start_server(tmp_path)
    try:
        owner = Xlib.display.Display(server.DISPLAY)
        other = Xlib.display.Display(server.DISPLAY)
        win = owner.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        owner.sync()
        kind = owner.intern_atom("FORWARDED")
        sent = event.ClientMessage(window=win.id, client_type=kind,
                                   data=(32, [1, 2, 3, 4, 5]))
        other.create_resource_object("window", win.id).send_event(sent, event_mask=0)
        other.sync()
        first = owner.next_event()
        assert first.type == X.ClientMessage and first.send_event
        # Sent on as received: its type byte carries the sent flag.
        errors = []
        win.send_event(first, event_mask=0, onerror=lambda e, r: errors.append(e))
        owner.sync()
        assert not errors, errors
        again = owner.next_event()
        assert again.type == X.ClientMessage and again.send_event
        assert again.client_type == kind and list(again.data[1]) == [1, 2, 3, 4, 5]
        other.close()
        owner.close()
    finally:
        stop_server(server)
