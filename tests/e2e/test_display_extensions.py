"""The display layer's own extensions through python3-xlib: a mode switch
and viewport moves that reach the memory screen's driver, the keyboard's
typematic byte, direct graphics taking the screen from the server (and a
console switch refused meanwhile), the screen given back when its holder
goes, and a client from 127.0.0.2, which the server counts as another
host."""

import array
import signal
import socket
import time

import pytest
import Xlib.display
import Xlib.error
import Xlib.support.unix_connect
from Xlib import X
from Xlib.protocol import rq

from conftest import ErrorCatcher, roundtrip, stop_server
from test_console import private, state  # noqa: F401
from test_console_keys import configured, send
from test_console_switch import started
from test_snapshot import snapshot

OTHER_HOST = "127.0.0.2"
WAIT = 10.0


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _reply(*fields):
    return rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                     rq.ReplyLength(), *fields)


TIMINGS = [rq.Card16(name) for name in ("hdisplay", "hsyncstart", "hsyncend", "htotal",
                                        "vdisplay", "vsyncstart", "vsyncend", "vtotal")]


AFTER_TIMINGS = [rq.Card16("after_" + t.name) for t in TIMINGS]


class AddModeLine(rq.Request):
    _request = _req(7, rq.Card32("screen"), rq.Card32("dotclock"), *TIMINGS, rq.Card32("flags"),
                    rq.LengthOf("private", 4), rq.Card32("after_dotclock"), *AFTER_TIMINGS,
                    rq.Card32("after_flags"), rq.List("private", rq.Card32Obj))


class DeleteModeLine(rq.Request):
    _request = _req(8, rq.Card32("screen"), rq.Card32("dotclock"), *TIMINGS, rq.Card32("flags"),
                    rq.LengthOf("private", 4), rq.List("private", rq.Card32Obj))


class ModModeLine(rq.Request):
    _request = _req(2, rq.Card32("screen"), *TIMINGS, rq.Card32("flags"), rq.Card32("privsize"))


class SwitchToMode(rq.Request):
    _request = _req(10, rq.Card32("screen"), rq.Card32("dotclock"), *TIMINGS,
                    rq.Card32("flags"), rq.Card32("privsize"))


class GetViewPort(rq.ReplyRequest):
    _request = _req(11, rq.Card16("screen"), rq.Pad(2))
    _reply = _reply(rq.Card32("x"), rq.Card32("y"), rq.Pad(16))


class SetViewPort(rq.Request):
    _request = _req(12, rq.Card16("screen"), rq.Pad(2), rq.Card32("x"), rq.Card32("y"))


class SetKbdSettings(rq.Request):
    _request = _req(6, rq.Card32("type"), rq.Card32("rate"), rq.Card32("delay"),
                    rq.Card8("servnumlock"), rq.Pad(3))


class DGAQueryVersion(rq.ReplyRequest):
    _request = _req(0)
    _reply = _reply(rq.Card16("major"), rq.Card16("minor"), rq.Pad(20))


class DirectVideo(rq.Request):
    _request = _req(2, rq.Card16("screen"), rq.Card16("enable"))


class DGASetViewPort(rq.Request):
    _request = _req(4, rq.Card16("screen"), rq.Pad(2), rq.Card32("x"), rq.Card32("y"))


class GetVidPage(rq.Request):
    _request = _req(5, rq.Card16("screen"), rq.Pad(2))


class SetVidPage(rq.Request):
    _request = _req(6, rq.Card16("screen"), rq.Card16("page"))


class QueryDirectVideo(rq.ReplyRequest):
    _request = _req(8, rq.Card16("screen"), rq.Pad(2))
    _reply = _reply(rq.Card32("flags"), rq.Pad(20))


class Extensions:
    """One connection's view of the three extensions."""

    def __init__(self, display):
        self.d = display
        self.errors = ErrorCatcher()
        self.ext = {}
        for name in ("Corvane-VidModeExtension", "Corvane-Misc", "Corvane-DGA"):
            info = display.query_extension(name)
            assert info.present, name
            self.ext[name] = info

    def do(self, name, cls, **fields):
        cls(display=self.d.display, onerror=self.errors, opcode=self.ext[name].major_opcode,
            **fields)

    def ask(self, name, cls, **fields):
        return cls(display=self.d.display, opcode=self.ext[name].major_opcode, **fields)

    def caught(self, name):
        """The errors since the last call, as offsets from the extension's
        first error."""
        roundtrip(self.d)
        got = [e.code - self.ext[name].first_error for e in self.errors.errors]
        self.errors.errors.clear()
        return got

    def direct_bits(self):
        return self.ask("Corvane-DGA", QueryDirectVideo, screen=0).flags


MODE_800 = dict(hdisplay=800, hsyncstart=840, hsyncend=968, htotal=1056,
                vdisplay=600, vsyncstart=601, vsyncend=605, vtotal=628)
MODE_1024 = dict(hdisplay=1024, hsyncstart=1048, hsyncend=1184, htotal=1344,
                 vdisplay=768, vsyncstart=771, vsyncend=777, vtotal=806)


def checked(server):
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    return err


def until(server, predicate, what):
    deadline = time.monotonic() + WAIT
    while True:
        s = state(server)
        if predicate(s):
            return s
        assert time.monotonic() < deadline, f"never {what}: {s}\n{server.stderr()}"
        time.sleep(0.05)


@pytest.fixture
def server(tmp_path, private):  # noqa: F811
    # A repeat of its own, so that the one the test sets is a change; access
    # control off, so that another host may connect.  The virtual clock
    # keeps a refused console switch from timing out.
    s = configured(tmp_path, [("AutoRepeat 500 30", "AutoRepeat 250 10")], profile="clock=virtual",
                   args=("-ac",), memory_screen=True)
    yield s
    checked(s)
    stop_server(s)


@pytest.fixture
def remote(monkeypatch):
    """Connects python-xlib displays from 127.0.0.2."""
    def from_other_host(host, dno):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind((OTHER_HOST, 0))
        except OSError:
            s.close()
            pytest.skip(f"cannot bind {OTHER_HOST}")
        s.connect((host, 6000 + dno))
        return s

    def connect(server):
        with monkeypatch.context() as m:
            m.setattr(Xlib.support.unix_connect, "_get_tcp_socket", from_other_host)
            return Xlib.display.Display(server.DISPLAY)
    return connect


def test_switch_to_mode_programs_the_screen_and_recentres_the_frame(server):
    d = Xlib.display.Display(server.DISPLAY)
    x = Extensions(d)
    vidmode = "Corvane-VidModeExtension"
    x.do(vidmode, SwitchToMode, screen=0, dotclock=40000, flags=0x5, privsize=0, **MODE_800)
    assert x.caught(vidmode) == []
    s = state(server)
    assert (s["crtc"], s["frame"]) == ("800x600", "111,83")
    port = x.ask(vidmode, GetViewPort, screen=0)
    assert (port.x, port.y) == (111, 83)
    # Past the right and bottom edges: the last place where the mode fits.
    x.do(vidmode, SetViewPort, screen=0, x=5000, y=5000)
    assert x.caught(vidmode) == []
    assert state(server)["frame"] == "224,168"
    x.do(vidmode, SwitchToMode, screen=0, dotclock=65000, flags=0xA, privsize=0, **MODE_1024)
    assert x.caught(vidmode) == []
    s = state(server)
    assert (s["crtc"], s["frame"]) == ("1024x768", "0,0")
    d.close()


def test_set_kbd_settings_hands_the_typematic_byte_to_the_keyboard(server):
    d = Xlib.display.Display(server.DISPLAY)
    x = Extensions(d)
    assert state(server)["kbdrepeat"] == "none"
    x.do("Corvane-Misc", SetKbdSettings, type=5, rate=30, delay=500, servnumlock=0)
    assert x.caught("Corvane-Misc") == [4]
    x.do("Corvane-Misc", SetKbdSettings, type=0, rate=30, delay=500, servnumlock=0)
    assert x.caught("Corvane-Misc") == []
    assert state(server)["kbdrepeat"] == str(0x20)
    d.close()


def test_direct_graphics_takes_the_screen_and_refuses_console_switches(server):
    d = Xlib.display.Display(server.DISPLAY)
    x = Extensions(d)
    dga = "Corvane-DGA"
    assert x.ask(dga, DGAQueryVersion).minor == 1
    assert x.direct_bits() == 0x401
    x.do(dga, DirectVideo, screen=0, enable=0x2)
    assert x.caught(dga) == []
    assert x.direct_bits() == 0x403
    assert state(server)["memvt"] == "L"
    # Asking the page only logs; no reply comes.
    x.do(dga, GetVidPage, screen=0)
    assert x.caught(dga) == []
    assert "CVNDGAGetVidPage not yet implemented\n" in server.stderr()
    x.do(dga, SetVidPage, screen=0, page=3)
    assert x.caught(dga) == []
    assert state(server)["page"] == "3"
    # The user asks for another session: the server keeps the screen.
    send(server, "switch", "away")
    s = until(server, lambda st: st["vtrequests"] == "1", "a request raised")
    time.sleep(0.3)
    s = state(server)
    assert (s["vtanswered"], s["memvt"]) == ("0", "L")
    # Given back: the driver enters its mode again.
    x.do(dga, DirectVideo, screen=0, enable=0)
    assert x.caught(dga) == []
    assert x.direct_bits() == 0x401
    assert state(server)["memvt"] == "LE"
    d.close()


def test_the_holder_going_gives_the_screen_back(server):
    holder = Xlib.display.Display(server.DISPLAY)
    other = Xlib.display.Display(server.DISPLAY)
    Extensions(holder).do("Corvane-DGA", DirectVideo, screen=0, enable=0x2)
    roundtrip(holder)
    watcher = Extensions(other)
    assert watcher.direct_bits() == 0x403
    holder.close()
    deadline = time.monotonic() + WAIT
    while watcher.direct_bits() != 0x401:
        assert time.monotonic() < deadline, "direct graphics outlived its client"
        time.sleep(0.05)
    assert state(server)["memvt"] == "LE"
    other.close()


def test_a_client_of_another_host_may_read_but_not_change(server, remote):
    d = remote(server)
    x = Extensions(d)
    # The server sees another host: the local-only requests refuse it.
    with pytest.raises(Xlib.error.XError) as refused:
        x.ask("Corvane-DGA", DGAQueryVersion)
    assert refused.value.code == x.ext["Corvane-DGA"].first_error + 0
    x.do("Corvane-VidModeExtension", ModModeLine, screen=0, flags=0xA, privsize=0, **MODE_1024)
    assert x.caught("Corvane-VidModeExtension") == [5]
    x.do("Corvane-Misc", SetKbdSettings, type=0, rate=30, delay=500, servnumlock=0)
    assert x.caught("Corvane-Misc") == [6]
    assert x.ask("Corvane-VidModeExtension", GetViewPort, screen=0).x == 0
    assert state(server)["kbdrepeat"] == "none"
    d.close()


def test_a_verbose_server_logs_added_and_deleted_modes(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, quiet=False, args=("-verbose",), memory_screen=True)
    try:
        d = Xlib.display.Display(s.DISPLAY)
        x = Extensions(d)
        vidmode = "Corvane-VidModeExtension"
        added = dict(MODE_800, hsyncstart=848)
        after = {"after_" + k: 0 for k in MODE_800}
        x.do(vidmode, AddModeLine, screen=0, dotclock=40000, flags=5, after_dotclock=0,
             after_flags=0, private=[7, 8], **added, **after)
        x.do(vidmode, DeleteModeLine, screen=0, dotclock=40000, flags=5, private=[], **added)
        assert x.caught(vidmode) == []
        d.close()
        err = checked(s)
        assert ("AddModeLine - scrn: 0 clock: 40000\n"
                "AddModeLine - hdsp: 800 hbeg: 848 hend: 968 httl: 1056\n"
                "              vdsp: 600 vbeg: 601 vend: 605 vttl: 628 flags: 5\n"
                "      after - scrn: 0 clock: 0\n") in err
        assert "AddModeLine - Request includes privates\nAddModeLine - Succeeded\n" in err
        assert ("DeleteModeLine - scrn: 0 clock: 40000\n"
                "                 hdsp: 800 hbeg: 848 hend: 968 httl: 1056\n") in err
        # The walk starts after the current mode, at the one just added.
        assert ("Checking against clock: 1 (40000)\n"
                "                 hdsp: 800 hbeg: 848 hend: 968 httl: 1056\n"
                "                 vdsp: 600 vbeg: 601 vend: 605 vttl: 628 flags: 5\n"
                "DeleteModeLine - Succeeded\n") in err
    finally:
        stop_server(s)


# ---- On the simulated chip: the default staged configuration's GLINT screen.

class CopyArea(rq.Request):
    _request = _req(10, rq.Card16("screen"), rq.Pad(2), rq.Card32("drawable"), rq.Card32("gc"),
                    rq.Int16("src_x"), rq.Int16("src_y"), rq.Int16("dst_x"), rq.Int16("dst_y"),
                    rq.Card16("width"), rq.Card16("height"))


class FillRectangle(rq.Request):
    _request = _req(11, rq.Card16("screen"), rq.Pad(2), rq.Card32("drawable"), rq.Card32("gc"),
                    rq.Int16("x"), rq.Int16("y"), rq.Card16("width"), rq.Card16("height"))


@pytest.fixture
def chip(request, tmp_path, private):  # noqa: F811
    """The staged configuration's server; on the virtual clock (a refused
    switch does not time out) unless the test switches away, whose answer
    sleeps on the clock."""
    png = tmp_path / "shown.png"
    virtual = "switches" not in request.node.name
    s = configured(tmp_path, profile="clock=virtual" if virtual else None,
                   args=("-snapshot", str(png)))
    s.png = png
    yield s
    checked(s)
    assert "machine:" not in s.stderr()
    stop_server(s)


def paint_coordinates(display):
    """Each root pixel holds its own place: x in the low ten bits, y above."""
    screen = display.screen()
    root = screen.root
    gc = root.create_gc()
    rows = 32
    for top in range(0, 768, rows):
        data = array.array("I", ((y << 10) | x for y in range(top, top + rows)
                                 for x in range(1024)))
        root.put_image(gc, 0, top, 1024, rows, X.ZPixmap, screen.root_depth, 0, data.tobytes())
    display.sync()


def shown(server):
    """The size of what the board's display shows and the root place at its
    top left corner."""
    width, height, rows = snapshot(server, server.png)
    r, g, b = rows[0][0]
    p = r << 16 | g << 8 | b
    return (width, height), (p & 0x3FF, p >> 10)


def handed_over(server, yes=True):
    want = "other" if yes else "server"
    return until(server, lambda s: s["hardware"] == want, f"the hardware {want}'s")


def test_on_the_chip_modes_and_viewports_program_the_crtc_and_display_start_across_switches(chip):
    d = Xlib.display.Display(chip.DISPLAY)
    paint_coordinates(d)
    x = Extensions(d)
    vidmode = "Corvane-VidModeExtension"
    assert shown(chip) == ((1024, 768), (0, 0))
    x.do(vidmode, SwitchToMode, screen=0, dotclock=40000, flags=0x5, privsize=0, **MODE_800)
    assert x.caught(vidmode) == []
    port = x.ask(vidmode, GetViewPort, screen=0)
    assert (port.x, port.y) == (111, 83)
    # The display start counts pairs of pixels at 32 bits per pixel.
    assert shown(chip) == ((800, 600), (110, 83))
    # Past the right and bottom edges: the last place where the mode fits.
    x.do(vidmode, SetViewPort, screen=0, x=5000, y=5000)
    assert x.caught(vidmode) == []
    assert shown(chip) == ((800, 600), (224, 168))

    # Switched away the request changes nothing, on the chip or in the frame.
    started(chip)
    send(chip, "switch", "away")
    handed_over(chip)
    x.do(vidmode, SetViewPort, screen=0, x=0, y=0)
    # Nor do a mode switch and new timings of the current mode: the board is
    # the other session's until the return.
    x.do(vidmode, SwitchToMode, screen=0, dotclock=65000, flags=0xA, privsize=0, **MODE_1024)
    x.do(vidmode, ModModeLine, screen=0, flags=0x5, privsize=0, **MODE_800)
    assert x.caught(vidmode) == []
    port = x.ask(vidmode, GetViewPort, screen=0)
    assert (port.x, port.y) == (224, 168)
    send(chip, "switch", "back")
    handed_over(chip, False)
    until(chip, lambda s: s["vtanswered"] == "2", "the return answered")
    assert shown(chip) == ((800, 600), (224, 168))

    x.do(vidmode, SwitchToMode, screen=0, dotclock=65000, flags=0xA, privsize=0, **MODE_1024)
    assert x.caught(vidmode) == []
    assert shown(chip) == ((1024, 768), (0, 0))
    d.close()


def test_on_the_chip_direct_graphics_keeps_the_mode_and_draws_with_the_engine(chip):
    d = Xlib.display.Display(chip.DISPLAY)
    paint_coordinates(d)
    x = Extensions(d)
    dga = "Corvane-DGA"
    assert x.direct_bits() == 0x401
    x.do(dga, DirectVideo, screen=0, enable=0x2)
    assert x.caught(dga) == []
    assert x.direct_bits() == 0x403
    assert state(chip)["vtcalls"] == "L"
    # The board keeps the server's mode for the client.
    assert shown(chip) == ((1024, 768), (0, 0))
    started(chip)
    send(chip, "switch", "away")
    until(chip, lambda s: s["vtrequests"] == "1", "a request raised")
    time.sleep(0.3)
    s = state(chip)
    assert (s["vtanswered"], s["hardware"]) == ("0", "server")

    # The server's engine draws for the holder, straight on the display.
    root = d.screen().root
    gc = root.create_gc(foreground=0x123456)
    before = int(state(chip)["enginewrites"])
    x.do(dga, FillRectangle, screen=0, drawable=root.id, gc=gc.id, x=10, y=10, width=50,
         height=40)
    x.do(dga, CopyArea, screen=0, drawable=root.id, gc=gc.id, src_x=0, src_y=0, dst_x=300,
         dst_y=200, width=70, height=60)
    assert x.caught(dga) == []
    assert int(state(chip)["enginewrites"]) > before
    rows = snapshot(chip, chip.png)[2]
    assert rows[10][10] == rows[49][59] == (0x12, 0x34, 0x56)
    assert rows[9][10] == (0, 0x24, 0x0A)  # (10, 9) untouched
    assert rows[210][310] == (0x12, 0x34, 0x56)
    assert rows[200][300] == (0, 0, 0)  # the copy of (0, 0)
    assert rows[259][369] == (0, 0xEC, 0x45)  # the copy of (69, 59)

    # Given back: the driver enters its mode again.
    x.do(dga, DirectVideo, screen=0, enable=0)
    assert x.caught(dga) == []
    assert x.direct_bits() == 0x401
    assert state(chip)["vtcalls"].endswith("LE")
    assert shown(chip) == ((1024, 768), (0, 0))
    d.close()


def test_on_the_chip_the_holders_viewport_stays_inside_the_screen(chip):
    d = Xlib.display.Display(chip.DISPLAY)
    paint_coordinates(d)
    x = Extensions(d)
    dga = "Corvane-DGA"
    x.do("Corvane-VidModeExtension", SwitchToMode, screen=0, dotclock=40000, flags=0x5,
         privsize=0, **MODE_800)
    assert x.caught("Corvane-VidModeExtension") == []
    assert shown(chip) == ((800, 600), (110, 83))
    # Not holding the screen, a client moves nothing.
    x.do(dga, DGASetViewPort, screen=0, x=1, y=8389304)
    assert x.caught(dga) == [2]
    assert shown(chip) == ((800, 600), (110, 83))
    x.do(dga, DirectVideo, screen=0, enable=0x2)
    # Far below the screen: the last rows where the mode fits.  The display
    # start counts pairs of pixels.
    x.do(dga, DGASetViewPort, screen=0, x=1, y=8389304)
    assert x.caught(dga) == []
    assert shown(chip) == ((800, 600), (0, 168))
    x.do(dga, DGASetViewPort, screen=0, x=0xFFFFFFFF, y=0xFFFFFFFF)
    x.do(dga, DGASetViewPort, screen=0, x=0x80000000, y=0x7FFFFFFF)
    assert x.caught(dga) == []
    assert shown(chip) == ((800, 600), (224, 168))
    # Given back, the server's own frame shows again.
    x.do(dga, DirectVideo, screen=0, enable=0)
    assert x.caught(dga) == []
    assert shown(chip) == ((800, 600), (110, 83))
    assert chip.proc.poll() is None
    d.close()


def test_on_the_chip_the_holder_going_gives_the_screen_back(chip):
    holder = Xlib.display.Display(chip.DISPLAY)
    other = Xlib.display.Display(chip.DISPLAY)
    paint_coordinates(other)
    Extensions(holder).do("Corvane-DGA", DirectVideo, screen=0, enable=0x2)
    roundtrip(holder)
    watcher = Extensions(other)
    assert watcher.direct_bits() == 0x403
    holder.close()
    deadline = time.monotonic() + WAIT
    while watcher.direct_bits() != 0x401:
        assert time.monotonic() < deadline, "direct graphics outlived its client"
        time.sleep(0.05)
    assert state(chip)["vtcalls"] == "LE"
    assert shown(chip) == ((1024, 768), (0, 0))
    other.close()


def test_on_the_chip_a_holder_closed_by_a_reset_leaves_the_screen_drawable(chip):
    """A reset closes the client still holding the screen: the driver
    enters while the server resets, and the window's repaint as it goes,
    the cursor shown again and the next generation's drawing all land on
    video memory, not on the frame's freed copy."""
    holder = Xlib.display.Display(chip.DISPLAY)
    screen = holder.screen()
    win = screen.root.create_window(20, 20, 300, 200, 0, screen.root_depth,
                                    background_pixel=0x00FF00)
    win.map()
    x = Extensions(holder)
    x.do("Corvane-DGA", DirectVideo, screen=0, enable=0x2)
    assert x.caught("Corvane-DGA") == []
    assert x.direct_bits() == 0x403
    chip.proc.send_signal(signal.SIGHUP)
    deadline = time.monotonic() + WAIT
    with pytest.raises(Xlib.error.ConnectionClosedError):
        while True:
            assert time.monotonic() < deadline, "the reset never closed the holder"
            holder.get_input_focus()
            time.sleep(0.05)
    while True:
        try:
            d = Xlib.display.Display(chip.DISPLAY)
            break
        except Xlib.error.DisplayError:
            assert time.monotonic() < deadline, chip.stderr()
            time.sleep(0.05)
    assert chip.proc.poll() is None, chip.stderr()
    assert Extensions(d).direct_bits() == 0x401
    assert state(chip)["vtcalls"].endswith("LE")
    root = d.screen().root
    gc = root.create_gc(foreground=0x123456)
    root.fill_rectangle(gc, 40, 40, 50, 50)
    d.sync()
    rows = snapshot(chip, chip.png)[2]
    assert rows[60][60] == (0x12, 0x34, 0x56)
    d.close()
