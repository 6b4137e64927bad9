"""The 3D extension as a python3-xlib client uses it, its requests built
from the rq module: the extension information, a renderer on a window that
draws a polyline and a filled triangle where core PolyLine and FillPoly
draw them, the same drawing in the same pixels on the accelerated board,
the board in software and the screen in memory, picking one of two lines,
the errors of an unknown renderer, and double-buffered workstations that
leave nothing behind."""

import os
import pathlib
import struct
import time

import pytest
import Xlib.display
from Xlib import X, error
from Xlib.protocol import rq

from conftest import (kill_left_running, resident_kb, roundtrip, start_server, stop_cleanly,
                      stop_server)

SIDE = 128
IEEE = 1
PICK_INCLUSION = 0x800000
# Extension errors after the first error code.
RENDERER_ERROR = 11


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _commands(minor, target):
    """A request carrying output commands for the target."""
    return _req(minor, rq.Card16("format"), rq.Pad(2), rq.Card32(target), rq.Card32("count"),
                rq.Binary("commands"))


def _reply(*fields):
    return rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                     rq.ReplyLength(), *fields)


class GetExtensionInfo(rq.ReplyRequest):
    _request = _req(1, rq.Card16("major"), rq.Card16("minor"))
    _reply = _reply(rq.Card16("major"), rq.Card16("minor"), rq.Card32("release"),
                    rq.Card32("name_length"), rq.Card32("subset"), rq.Pad(8),
                    rq.Binary("name"))


class CreateRenderer(rq.Request):
    _request = _req(19, rq.Card16("format"), rq.Pad(2), rq.Card32("renderer"),
                    rq.Card32("drawable"), rq.Card32("mask"))


class FreeRenderer(rq.Request):
    _request = _req(20, rq.Card32("renderer"))


class BeginRendering(rq.Request):
    _request = _req(24, rq.Card32("renderer"), rq.Card32("drawable"))


class EndRendering(rq.Request):
    _request = _req(25, rq.Card32("renderer"))


class RenderOutputCommands(rq.Request):
    _request = _commands(28, "renderer")


class CreateNameSet(rq.Request):
    _request = _req(49, rq.Card32("names"))


class ChangeNameSet(rq.Request):
    _request = _req(53, rq.Card32("names"), rq.Card16("action"), rq.Pad(2),
                    rq.List("values", rq.Card32Obj))


class CreateRendererWith(rq.Request):
    _request = _req(19, rq.Card16("format"), rq.Pad(2), rq.Card32("renderer"),
                    rq.Card32("drawable"), rq.Card32("mask"), rq.Card32("value"))


class BeginPickOne(rq.Request):
    _request = _req(99, rq.Card16("format"), rq.Card16("method"), rq.Card32("renderer"),
                    rq.Card32("drawable"), rq.Card32("structure"), rq.Binary("record"))


class EndPickOne(rq.ReplyRequest):
    _request = _req(100, rq.Card32("renderer"))
    _reply = _reply(rq.Card32("count"), rq.Card16("status"), rq.Card16("better"),
                    rq.Pad(16), rq.Binary("path"))


class CreateLookupTable(rq.Request):
    _request = _req(4, rq.Card32("drawable"), rq.Card32("table"), rq.Card16("type"),
                    rq.Pad(2))


class CreateStructure(rq.Request):
    _request = _req(30, rq.Card32("structure"))


class StoreElements(rq.Request):
    _request = _commands(43, "structure")


class CreatePhigsWks(rq.Request):
    # The 11 tables and 4 name sets, then the buffer mode and a pad.
    _request = _req(60, rq.Card32("wks"), rq.Card32("drawable"), rq.Binary("rest"))


class FreePhigsWks(rq.Request):
    _request = _req(61, rq.Card32("wks"))


class RedrawAllStructures(rq.Request):
    _request = _req(65, rq.Card32("wks"))


class PostStructure(rq.Request):
    _request = _req(78, rq.Card16("format"), rq.Pad(2), rq.Card32("wks"),
                    rq.Card32("structure"), rq.Card32("priority"))


# The table types of a workstation's creation, in request order.
WKS_TABLE_TYPES = (2, 3, 1, 4, 5, 8, 11, 10, 12, 6, 7)
DOUBLE_BUFFERED = 1


def command(kind, words):
    """One output command: its type, its length in 4-byte units (the header
    included) and its words, in this client's byte order."""
    assert len(words) % 4 == 0
    return struct.pack("=HH", kind, 1 + len(words) // 4) + words


def polyline(points):
    return command(85, b"".join(struct.pack("=fff", x, y, 0.0) for x, y in points))


def solid_interior():
    return command(29, struct.pack("=HH", 2, 0))


def fill_area(points):
    return command(89, struct.pack("=HH", 2, 0) +
                   b"".join(struct.pack("=fff", x, y, 0.0) for x, y in points))


def markers(points):
    return command(79, b"".join(struct.pack("=fff", x, y, 0.0) for x, y in points))


def triangle_strip(points, colours):
    """A strip with an RGB colour a facet."""
    head = struct.pack("=HHHHI", 1, 1, 0, 0, len(points))
    return command(95, head + b"".join(struct.pack("=fff", *c) for c in colours) +
                   b"".join(struct.pack("=fff", x, y, 0.0) for x, y in points))


def device(x, y):
    """The pixel the default views put an NPC point on."""
    return int(x * SIDE + 0.5), int(SIDE - y * SIDE + 0.5)


@pytest.fixture
def pex(display):
    ext = display.query_extension("X3D-PEX")
    assert ext is not None and ext.present
    return display, ext


def window(d, x):
    screen = d.screen()
    w = screen.root.create_window(x, 0, SIDE, SIDE, 0, screen.root_depth,
                                  background_pixel=screen.black_pixel)
    w.map()
    roundtrip(d)
    return w


def drawn(d, w):
    """The set of pixels of w that are not background."""
    image = w.get_image(0, 0, SIDE, SIDE, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    bpp = next(f.bits_per_pixel for f in d.display.info.pixmap_formats
               if f.depth == image.depth)
    step = bpp // 8
    line = len(data) // SIDE
    black = d.screen().black_pixel
    out = set()
    for y in range(SIDE):
        for x in range(SIDE):
            at = y * line + x * step
            order = "big" if d.display.info.image_byte_order else "little"
            if int.from_bytes(data[at:at + step], order) != black:
                out.add((x, y))
    return out


def render(d, major, renderer, w, commands):
    BeginRendering(display=d.display, opcode=major, renderer=renderer, drawable=w.id)
    RenderOutputCommands(display=d.display, opcode=major, format=IEEE, renderer=renderer,
                         count=len(commands), commands=b"".join(commands))
    EndRendering(display=d.display, opcode=major, renderer=renderer)
    roundtrip(d)


def test_the_extension_names_itself(pex):
    d, ext = pex
    info = GetExtensionInfo(display=d.display, opcode=ext.major_opcode, major=5, minor=1)
    assert (info.major, info.minor) == (5, 1)
    assert info.name_length == len(info.name.rstrip(b"\0"))


def test_a_renderer_draws_what_core_requests_draw(pex):
    d, ext = pex
    major = ext.major_opcode
    target, reference = window(d, 0), window(d, SIDE + 8)
    renderer = d.display.allocate_resource_id()
    CreateRenderer(display=d.display, opcode=major, format=IEEE, renderer=renderer,
                   drawable=target.id, mask=0)
    line = [(0.25, 0.25), (0.75, 0.25), (0.75, 0.75)]
    triangle = [(0.125, 0.5), (0.5, 0.5), (0.125, 0.875)]
    render(d, major, renderer, target, [polyline(line), solid_interior(), fill_area(triangle)])

    gc = reference.create_gc(foreground=d.screen().white_pixel)
    reference.poly_line(gc, X.CoordModeOrigin, [device(x, y) for x, y in line])
    reference.fill_poly(gc, X.Convex, X.CoordModeOrigin, [device(x, y) for x, y in triangle])
    roundtrip(d)
    pixels = drawn(d, target)
    assert pixels and pixels == drawn(d, reference)
    FreeRenderer(display=d.display, opcode=major, renderer=renderer)
    roundtrip(d)


# Off the pixel grid and crossing the window's edges, so that every
# rounding and clipping decision shows.
SCENE = [
    polyline([(0.03, 0.91), (0.937, 0.613), (0.311, 0.071), (1.2, 0.5)]),
    markers([(0.2 + 0.061 * i, 0.8 - 0.043 * i) for i in range(9)]),
    solid_interior(),
    fill_area([(0.52, 0.95), (0.99, 0.73), (0.61, 0.49), (1.3, 1.1)]),
    fill_area([(-0.2, 0.3), (0.37, 0.41), (0.13, 0.62)]),
    triangle_strip([(0.1 + 0.07 * i, 0.13 + 0.21 * (i % 2)) for i in range(9)],
                   [(i / 7, 1 - i / 7, 0.25 + i / 14) for i in range(7)]),
]


def test_the_same_drawing_gives_the_same_pixels_on_every_screen(tmp_path, memory_screen_config):
    staged = (pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig").read_text()
    assert '    # Option     "noaccel"' in staged
    noaccel = tmp_path / "CVNConfig.noaccel"
    noaccel.write_text(staged.replace('    # Option     "noaccel"', '    Option     "noaccel"', 1))
    images = {}
    for kind, config in (("board", None), ("noaccel", noaccel), ("memory", memory_screen_config)):
        run = tmp_path / kind
        run.mkdir()
        server = start_server(run, ["-bpp", "32"],
                              env={"CVNCONFIG": str(config)} if config else None)
        try:
            d = Xlib.display.Display(server.DISPLAY)
            major = d.query_extension("X3D-PEX").major_opcode
            target = window(d, 0)
            renderer = d.display.allocate_resource_id()
            CreateRenderer(display=d.display, opcode=major, format=IEEE, renderer=renderer,
                           drawable=target.id, mask=0)
            render(d, major, renderer, target, SCENE)
            images[kind] = target.get_image(0, 0, SIDE, SIDE, X.ZPixmap, 0xFFFFFFFF).data
            assert len(drawn(d, target)) > 1000
            d.close()
            err = server.stderr()
            assert "Sanitizer" not in err and "runtime error" not in err, err
        finally:
            stop_server(server)
    assert images["noaccel"] == images["board"]
    assert images["memory"] == images["board"]


def test_pick_one_finds_the_line_under_the_box(pex):
    d, ext = pex
    major = ext.major_opcode
    target = window(d, 0)
    # Name 1 is pickable, and the commands put it in their name set.
    names, renderer = d.display.allocate_resource_id(), d.display.allocate_resource_id()
    CreateNameSet(display=d.display, opcode=major, names=names)
    ChangeNameSet(display=d.display, opcode=major, names=names, action=0, values=[1])
    CreateRendererWith(display=d.display, opcode=major, format=IEEE, renderer=renderer,
                       drawable=target.id, mask=PICK_INCLUSION, value=names)
    # A hit box of distance 3 about (10, 20), then lines through x = 11 and
    # x = 14 of the window: only the first is within the box.
    box = struct.pack("=hHhhf", 1, 0, 10, 20, 3.0)
    BeginPickOne(display=d.display, opcode=major, format=IEEE, method=1, renderer=renderer,
                 drawable=target.id, structure=0x123, record=box)
    commands = [command(73, struct.pack("=I", 1))] + [
        polyline([((x + 0.5) / SIDE, 0.0), ((x + 0.5) / SIDE, 1.0)]) for x in (11, 14)]
    RenderOutputCommands(display=d.display, opcode=major, format=IEEE, renderer=renderer,
                         count=len(commands), commands=b"".join(commands))
    hit = EndPickOne(display=d.display, opcode=major, renderer=renderer)
    assert (hit.status, hit.better, hit.count) == (1, 0, 1)
    # The one hit: the bracket's structure, the first line's offset, pick ID 0.
    assert struct.unpack("=III", hit.path[:12]) == (0x123, 2, 0)

    # A box away from both lines hits nothing.
    far = struct.pack("=hHhhf", 1, 0, 100, 20, 3.0)
    BeginPickOne(display=d.display, opcode=major, format=IEEE, method=1, renderer=renderer,
                 drawable=target.id, structure=0x123, record=far)
    RenderOutputCommands(display=d.display, opcode=major, format=IEEE, renderer=renderer,
                         count=len(commands), commands=b"".join(commands))
    miss = EndPickOne(display=d.display, opcode=major, renderer=renderer)
    assert (miss.status, miss.count) == (0, 0)


def test_an_unknown_renderer_is_the_renderer_error(pex):
    d, ext = pex
    caught = []
    RenderOutputCommands(display=d.display, opcode=ext.major_opcode, format=IEEE,
                         renderer=0x1FFFFF0, count=0, commands=b"",
                         onerror=lambda e, *_: caught.append(e))
    EndRendering(display=d.display, opcode=ext.major_opcode, renderer=0x1FFFFF0,
                 onerror=lambda e, *_: caught.append(e))
    roundtrip(d)
    assert [e.code - ext.first_error for e in caught] == [RENDERER_ERROR, RENDERER_ERROR]
    assert all(isinstance(e, error.XError) for e in caught)


def double_buffered_workstation(d, major, w):
    """A double-buffered workstation on w with a filled square posted (and
    so drawn)."""
    ids = []
    for kind in WKS_TABLE_TYPES:
        ids.append(d.display.allocate_resource_id())
        CreateLookupTable(display=d.display, opcode=major, drawable=w.id, table=ids[-1],
                          type=kind)
    for _ in range(4):
        ids.append(d.display.allocate_resource_id())
        CreateNameSet(display=d.display, opcode=major, names=ids[-1])
    wks = d.display.allocate_resource_id()
    CreatePhigsWks(display=d.display, opcode=major, wks=wks, drawable=w.id,
                   rest=struct.pack("=15IHxx", *ids, DOUBLE_BUFFERED))
    structure = d.display.allocate_resource_id()
    CreateStructure(display=d.display, opcode=major, structure=structure)
    square = [(0.25, 0.25), (0.75, 0.25), (0.75, 0.75), (0.25, 0.75)]
    StoreElements(display=d.display, opcode=major, format=IEEE, structure=structure, count=2,
                  commands=solid_interior() + fill_area(square))
    one, = struct.unpack("=I", struct.pack("=f", 1.0))
    PostStructure(display=d.display, opcode=major, format=IEEE, wks=wks, structure=structure,
                  priority=one)
    roundtrip(d)
    return wks


def test_double_buffered_workstations_free_their_back_buffers(tmp_path):
    """Back buffers of 4 MB go with their workstation (after a resize has
    remade one), with their window, and with the client at the reset its
    leaving brings: twenty clients later the server has not grown by them."""
    server = start_server(tmp_path, env={"ASAN_OPTIONS": "quarantine_size_mb=0:detect_leaks=0"})
    big = 1000
    try:
        for i in range(1, 21):
            d = Xlib.display.Display(server.DISPLAY)
            major = d.query_extension("X3D-PEX").major_opcode
            screen = d.screen()
            ws = [screen.root.create_window(0, 0, big, big, 0, screen.root_depth,
                                            background_pixel=screen.black_pixel)
                  for _ in range(3)]
            for w in ws:
                w.map()
            freed, _, _ = (double_buffered_workstation(d, major, w) for w in ws)
            if i == 1:
                assert drawn(d, ws[0])
            ws[0].configure(width=big - 100, height=big - 100)
            RedrawAllStructures(display=d.display, opcode=major, wks=freed)
            FreePhigsWks(display=d.display, opcode=major, wks=freed)
            ws[1].destroy()
            roundtrip(d)
            d.close()
            # The server resets once it has seen the client go.
            time.sleep(0.1)
            if i == 5:
                early = resident_kb(server.proc.pid)
        late = resident_kb(server.proc.pid)
        assert server.proc.poll() is None, server.stderr()
        print("RSS", early, late)
        # Each leaked buffer would be 4 MB.
        assert late - early < 16 * 1024, (early, late)
        stop_cleanly(server)
    finally:
        kill_left_running(server)
