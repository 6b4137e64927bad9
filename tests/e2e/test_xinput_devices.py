"""Extension-device input end to end: events queued by the test device
(through the test input channel) or faked with XTEST, received by rq
clients with their valuators, root position and state; focus events with the
device-state burst, motion hints and implicit grabs; and the requests that
list, open, close and query devices."""
import socket
import struct
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.protocol import rq

from conftest import ServerStartError, roundtrip, start_server, stop_server
from test_xinput import XInput, _reply, _req, check_error, window

TEST_DEVICE = 2
BAD_VALUE, BAD_MATCH, BAD_LENGTH = 2, 8, 16
BAD_DEVICE_OFFSET = 0
# Event offsets from the extension's first event.
VALUATOR, KEY_PRESS, KEY_RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOTION = 0, 1, 2, 3, 4, 5
FOCUS_IN, FOCUS_OUT, STATE_NOTIFY, KEY_STATE_NOTIFY = 6, 7, 10, 13
# Class types that no event code carries.
MOTION_HINT, BUTTON_GRAB = 0, 7
MORE = 0x80
WAIT = 3.0


class ListInputDevices(rq.ReplyRequest):
    _request = _req(2)
    _reply = _reply(rq.Card8("count"), rq.Pad(23), rq.Binary("data"))


class OpenDevice(rq.ReplyRequest):
    _request = _req(3, rq.Card8("deviceid"), rq.Pad(3))
    _reply = _reply(rq.Card8("count"), rq.Pad(23), rq.Binary("data"))


class CloseDevice(rq.Request):
    _request = _req(4, rq.Card8("deviceid"), rq.Pad(3))


class GetDeviceMotionEvents(rq.ReplyRequest):
    _request = _req(10, rq.Card32("start"), rq.Card32("stop"), rq.Card8("deviceid"), rq.Pad(3))
    _reply = _reply(rq.Card32("count"), rq.Card8("axes"), rq.Card8("mode"), rq.Pad(18),
                    rq.Binary("data"))


class QueryDeviceState(rq.ReplyRequest):
    _request = _req(30, rq.Card8("deviceid"), rq.Pad(3))
    _reply = _reply(rq.Card8("count"), rq.Pad(23), rq.Binary("data"))


class FakeInput(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(2), rq.RequestLength(),
                         rq.List("data", rq.Card32Obj))


def parse_devices(r):
    """(id, type, use, classes, name) per device, classes as raw records."""
    data = bytes(r.data)
    infos = [struct.unpack_from("=IBBBx", data, 8 * i) for i in range(r.count)]
    at = 8 * r.count
    out = []
    for atom, dev_id, nclasses, use in infos:
        classes = []
        for _ in range(nclasses):
            length = data[at + 1]
            classes.append(data[at:at + length])
            at += length
        out.append([dev_id, atom, use, classes, None])
    for row in out:
        n = data[at]
        row[4] = data[at + 1:at + 1 + n].decode()
        at += 1 + n
    return out


class Device:
    """A server with the test device of the given shape, its input channel,
    and clients that speak the extension."""

    def __init__(self, server, path):
        self.server = server
        self.path = str(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.displays = []

    def client(self):
        d = Xlib.display.Display(self.server.DISPLAY)
        self.displays.append(d)
        return XInput(d)

    def inject(self, xi, offset, detail=0, values=(), first=0):
        self.sock.sendto(struct.pack(f"=BBBB{len(values)}i", xi.event_base + offset, detail,
                                     first, len(values), *values), self.path)

    def pointer_to(self, d, x, y):
        self.sock.sendto(struct.pack("=BBxxhh", X.MotionNotify, 0, x, y), self.path)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            p = d.screen().root.query_pointer()
            if (p.root_x, p.root_y) == (x, y):
                return
            time.sleep(0.02)
        pytest.fail("the pointer did not move")

    def close(self):
        for d in self.displays:
            try:
                d.close()
            except Exception:
                pass
        self.sock.close()


@pytest.fixture
def device(tmp_path):
    """start(shape) gives a Device; the server must survive clean."""
    started = []

    def start(shape="1"):
        path = tmp_path / f"input{len(started)}.sock"
        try:
            server = start_server(tmp_path, env={"XCORVANE_TEST_DEVICE": shape,
                                                 "XCORVANE_TEST_INPUT": str(path)})
        except ServerStartError as e:
            pytest.fail(str(e), pytrace=False)
        dev = Device(server, path)
        started.append(dev)
        return dev

    yield start
    for dev in started:
        dev.close()
        assert dev.server.proc.poll() is None, dev.server.stderr()
        err = dev.server.stderr()
        assert "Sanitizer" not in err and "runtime error" not in err, err
        stop_server(dev.server)


def events_of(xi, count=None, timeout=WAIT):
    """The raw 32-byte extension events the client got, waiting for count
    of them (or the whole timeout when count is None)."""
    out = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and (count is None or len(out) < count):
        roundtrip(xi.d)
        while xi.d.pending_events():
            e = xi.d.next_event()
            if xi.event_base <= e.type < xi.event_base + 15:
                out.append(bytes(e._binary))
        time.sleep(0.02)
    return out


def kind(xi, raw):
    return (raw[0] & 0x7F) - xi.event_base


def key_button(raw):
    """type, detail, root, event, root x, root y, state, device id"""
    f = struct.unpack("=BBHIIIIhhhhHBB", raw)
    return f[0], f[1], f[4], f[5], f[7], f[8], f[11], f[13]


def valuator(raw):
    """device id, device state, first, values"""
    _, dev, _, state, n, first = struct.unpack_from("=BBHHBB", raw)
    return dev, state, first, list(struct.unpack_from(f"={n}i", raw, 8))


def selected_window(dev, xi, offsets, extra=(), x=20, y=20):
    w = window(xi.d, x=x, y=y)
    assert xi.select(w.id, [xi.cls(o) for o in offsets] + list(extra)) is None
    dev.pointer_to(xi.d, x + 10, y + 10)
    return w


def test_key_presses_carry_valuators_position_and_state(device):
    dev = device()
    xi = dev.client()
    w = selected_window(dev, xi, [KEY_PRESS, KEY_RELEASE])
    # A core button down shows in the core state of the device's events.
    dev.sock.sendto(struct.pack("=BBxxhh", X.ButtonPress, 1, 0, 0), dev.path)
    dev.inject(xi, KEY_PRESS, 38, [100, 200])
    got = events_of(xi, 2)
    assert [kind(xi, e) for e in got] == [KEY_PRESS, VALUATOR]
    _, detail, root, event, rx, ry, state, dev_id = key_button(got[0])
    assert (detail, root, event, rx, ry) == (38, xi.d.screen().root.id, w.id, 30, 30)
    assert state == 0x100 and dev_id == TEST_DEVICE | MORE
    assert valuator(got[1]) == (TEST_DEVICE, 0, 0, [100, 200])
    dev.sock.sendto(struct.pack("=BBxxhh", X.ButtonRelease, 1, 0, 0), dev.path)

    # Held down and pressed again: release then press.
    dev.inject(xi, KEY_PRESS, 38)
    got = events_of(xi, 2)
    assert [(kind(xi, e), e[1]) for e in got] == [(KEY_RELEASE, 38), (KEY_PRESS, 38)]
    # A modifier pressed again gives nothing. The valuators carry the state
    # from before their event.
    dev.inject(xi, KEY_PRESS, 8, [1])
    got = events_of(xi, 2)
    assert valuator(got[1])[1] == 0
    dev.inject(xi, KEY_PRESS, 8, [2])
    assert events_of(xi, timeout=0.4) == []
    dev.inject(xi, KEY_PRESS, 40, [3])
    assert valuator(events_of(xi, 2)[1])[1] == 1  # Shift


def test_unmapped_and_high_buttons(device):
    dev = device("buttons=7,unmapped=7")
    xi = dev.client()
    selected_window(dev, xi, [BUTTON_PRESS, BUTTON_RELEASE])
    dev.inject(xi, BUTTON_PRESS, 7, [5])
    assert events_of(xi, timeout=0.4) == []
    # Logical button 6 is delivered and sets no state bit.
    dev.inject(xi, BUTTON_PRESS, 6, [6])
    got = events_of(xi, 2)
    assert [kind(xi, e) for e in got] == [BUTTON_PRESS, VALUATOR]
    assert got[0][1] == 6 and valuator(got[1])[1] == 0
    r = xi.ask(QueryDeviceState, deviceid=TEST_DEVICE)
    records = bytes(r.data)
    assert records[:3] == bytes([0, 36, 248])  # keys 8 to 255 counted whole here
    buttons = records[36:72]  # after the key state
    assert buttons[:3] == bytes([1, 36, 7]) and buttons[4] == 0xC0  # buttons 6 and 7 down


def test_valuators_of_a_device_without_axes_are_dropped(device):
    dev = device("axes=0")
    xi = dev.client()
    selected_window(dev, xi, [KEY_PRESS])
    dev.inject(xi, KEY_PRESS, 40, [5])
    assert events_of(xi, timeout=0.4) == []
    assert "Bad valuators reported for device test device" in dev.server.stderr()
    dev.inject(xi, KEY_PRESS, 40)
    got = events_of(xi, 1)
    assert len(got) == 1 and got[0][1] == 40 and got[0][31] == TEST_DEVICE


def fake(xi, *events):
    data = b"".join(events)
    return xi.error_after(FakeInput, data=list(struct.unpack(f"={len(data) // 4}I", data)))


def test_xtest_device_motion_with_valuators(device):
    dev = device()
    xi = dev.client()
    selected_window(dev, xi, [MOTION])
    motion = struct.pack("=BB29xB", xi.event_base + MOTION, 0, TEST_DEVICE)

    def values(first, *v):
        return struct.pack(f"=BBHHBB{len(v)}i{24 - 4 * len(v)}x", xi.event_base + VALUATOR,
                           TEST_DEVICE, 0, 0, len(v), first, *v)

    xtest = xi.d.query_extension("XTEST").major_opcode
    xt = XInput(xi.d)
    xt.major = xtest
    assert fake(xt, motion, values(0, 7, 9)) is None
    got = events_of(xi, 2)
    assert [kind(xi, e) for e in got] == [MOTION, VALUATOR]
    assert valuator(got[1])[2:] == (0, [7, 9])
    assert fake(xt, motion).code == BAD_LENGTH
    assert fake(xt, motion, values(2, 1)).code == BAD_VALUE


def test_focus_in_burst_and_implicit_grab(device):
    dev = device("buttons=3")
    a, b = dev.client(), dev.client()
    w = selected_window(dev, a, [BUTTON_PRESS, BUTTON_RELEASE, FOCUS_IN, STATE_NOTIFY],
                        [TEST_DEVICE << 8 | BUTTON_GRAB])
    other = window(b.d, x=200, y=200)
    assert b.select(other.id, [b.cls(BUTTON_PRESS)]) is None
    roundtrip(b.d)
    dev.inject(a, BUTTON_PRESS, 1, [11, 22])
    got = events_of(a, timeout=1.0)
    kinds = [kind(a, e) for e in got]
    assert kinds[:2] == [BUTTON_PRESS, VALUATOR]
    # The grab moves the device's focus here: focus in, then exactly the
    # three state events.
    burst = got[kinds.index(FOCUS_IN):]
    assert [kind(a, e) for e in burst] == [FOCUS_IN, STATE_NOTIFY, STATE_NOTIFY,
                                           KEY_STATE_NOTIFY]
    assert burst[0][12] == 1  # NotifyGrab
    # The second state event alone says more follow.
    assert [e[1] & MORE for e in burst[1:]] == [0, MORE, 0]
    n_keys, n_buttons, n_vals, reported = burst[1][8:12]
    assert (n_buttons, n_vals, reported) == (3, 2, 0x46)
    assert burst[1][12] == 0x02 and struct.unpack_from("=2i", burst[1], 20) == (11, 22)
    n_keys, n_buttons, n_vals, reported = burst[2][8:12]
    assert (n_keys, n_vals, reported) == (247, 0, 0x45)
    # Grabbed: a press over another client's window still comes here.
    dev.pointer_to(a.d, 210, 210)
    dev.inject(a, BUTTON_PRESS, 2)
    got = events_of(a, 1)
    assert kind(a, got[0]) == BUTTON_PRESS and struct.unpack_from("=I", got[0], 12)[0] == w.id
    assert events_of(b, timeout=0.3) == []
    dev.inject(a, BUTTON_RELEASE, 2)
    dev.inject(a, BUTTON_RELEASE, 1)
    events_of(a, timeout=0.5)
    # The last release ended the grab: presses go by the pointer again.
    dev.inject(a, BUTTON_PRESS, 2)
    assert [kind(b, e) for e in events_of(b, 1)] == [BUTTON_PRESS]


def test_motion_hints_until_the_state_is_asked(device):
    dev = device()
    xi = dev.client()
    selected_window(dev, xi, [MOTION], [TEST_DEVICE << 8 | MOTION_HINT])
    for v in (1, 2, 3):
        dev.inject(xi, MOTION, 0, [v, v])
    got = [e for e in events_of(xi, timeout=0.6) if kind(xi, e) == MOTION]
    assert len(got) == 1 and got[0][1] == 1  # NotifyHint
    xi.ask(QueryDeviceState, deviceid=TEST_DEVICE)
    dev.inject(xi, MOTION, 0, [4, 4])
    dev.inject(xi, MOTION, 0, [5, 5])
    got = [e for e in events_of(xi, timeout=0.6) if kind(xi, e) == MOTION]
    assert len(got) == 1


def test_list_open_and_refusals(device):
    dev = device("axes=25,off")
    xi = dev.client()
    devices = parse_devices(xi.ask(ListInputDevices))
    assert [(row[0], row[2]) for row in devices][-1] == (TEST_DEVICE, 2)  # disabled: last
    uses = {row[0]: row[2] for row in devices}
    assert uses == {0: 1, 1: 0, TEST_DEVICE: 2}
    test = devices[-1]
    assert test[4] == "test device"
    vals = [c for c in test[3] if c[0] == 2]
    assert [(c[1], c[2]) for c in vals] == [(8 + 12 * 20, 20), (8 + 12 * 5, 5)]
    assert all(struct.unpack_from("=I", c, 4)[0] == 64 for c in vals)
    for core in (0, 1):
        with pytest.raises(Xlib.error.XError) as error:
            xi.ask(OpenDevice, deviceid=core)
        check_error(error.value, xi.error_base + BAD_DEVICE_OFFSET, xi)
    r = xi.ask(OpenDevice, deviceid=TEST_DEVICE)
    classes = [tuple(bytes(r.data)[i:i + 2]) for i in range(0, 2 * r.count, 2)]
    base = xi.event_base
    assert classes == [(0, base + KEY_PRESS), (1, base + BUTTON_PRESS), (2, base + MOTION),
                       (5, base + FOCUS_IN), (4, base + 8), (6, base + STATE_NOTIFY)]
    # Opened, the device is enabled and listed before nothing disabled.
    assert [row[0] for row in parse_devices(xi.ask(ListInputDevices))][0] == TEST_DEVICE


def test_query_state_and_motion_history(device):
    dev = device("nokeys")
    xi = dev.client()
    selected_window(dev, xi, [MOTION])
    dev.inject(xi, MOTION, 0, [300, 400])
    events_of(xi, 2)
    r = xi.ask(QueryDeviceState, deviceid=TEST_DEVICE)
    data = bytes(r.data)
    assert r.count == 2 and len(data) == 36 + 12
    assert data[:3] == bytes([1, 36, 5])
    assert data[36:40] == bytes([2, 12, 2, 1]) and struct.unpack_from("=2i", data, 40) == (300, 400)

    now = struct.unpack_from("=I", events_of_time(xi), 0)[0]
    later = xi.ask(GetDeviceMotionEvents, start=now + 100000, stop=0, deviceid=TEST_DEVICE)
    assert later.count == 0 and len(later.data) == 0
    history = xi.ask(GetDeviceMotionEvents, start=1, stop=0, deviceid=TEST_DEVICE)
    assert (history.count, history.axes, history.mode) == (1, 2, 1)
    assert struct.unpack_from("=2i", bytes(history.data), 4) == (300, 400)


def events_of_time(xi):
    """The server's time, from a property change."""
    root = xi.d.screen().root
    w = root.create_window(0, 0, 1, 1, 0, 0, event_mask=X.PropertyChangeMask)
    atom = xi.d.intern_atom("XI_TIME")
    w.change_property(atom, atom, 8, b"x")
    xi.d.sync()
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        e = xi.d.next_event()
        if e.type == X.PropertyNotify:
            return struct.pack("=I", e.time)
    pytest.fail("no property event")


def test_close_device_forgets_only_this_clients_selection(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = window(a.d)
    key = a.cls(KEY_PRESS)
    assert a.select(w.id, [key]) is None
    assert b.select(w.id, [key]) is None
    assert a.error_after(CloseDevice, deviceid=TEST_DEVICE) is None
    assert a.selected(w.id)[0] == []
    assert b.selected(w.id)[0] == [key]
    check_error(a.error_after(CloseDevice, deviceid=1), a.error_base + BAD_DEVICE_OFFSET, a)


def test_too_many_axes_make_no_device(device):
    dev = device("axes=63")
    xi = dev.client()
    assert sorted(row[0] for row in parse_devices(xi.ask(ListInputDevices))) == [0, 1]
    assert "more than an extension device may have" in dev.server.stderr()


def test_destroyed_window_lets_go_of_the_grab_and_the_hint(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = selected_window(dev, a, [BUTTON_PRESS, MOTION],
                        [TEST_DEVICE << 8 | BUTTON_GRAB, TEST_DEVICE << 8 | MOTION_HINT])
    dev.inject(a, MOTION, 0, [1, 1])
    dev.inject(a, BUTTON_PRESS, 1)
    assert BUTTON_PRESS in [kind(a, e) for e in events_of(a, timeout=0.5)]
    # Grabbed and hinted on w: destroying it releases both.
    w.destroy()
    a.d.sync()
    root = b.d.screen().root
    assert b.select(root.id, [b.cls(BUTTON_PRESS), b.cls(MOTION)]) is None
    dev.inject(b, MOTION, 0, [2, 2])
    dev.inject(b, BUTTON_PRESS, 2)
    kinds = [kind(b, e) for e in events_of(b, timeout=0.6)]
    assert MOTION in kinds and BUTTON_PRESS in kinds
    assert events_of(a, timeout=0.2) == []
