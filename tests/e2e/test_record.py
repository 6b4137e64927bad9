"""RECORD through python3-xlib: contexts made, read back and changed, and
the data stream a recording client receives while other clients work."""

import socket
import struct
import threading
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.ext import record, xtest
from Xlib.protocol import request, rq

from conftest import ServerStartError, start_server, stop_server

WAIT = 10.0
FROM_SERVER, FROM_CLIENT, CLIENT_STARTED, CLIENT_DIED, START, END = range(6)
INTERN_ATOM, GET_PROPERTY, GET_INPUT_FOCUS = 16, 20, 43


def rng(**fields):
    """A range with the named fields, the rest zero."""
    r = {"core_requests": (0, 0), "core_replies": (0, 0), "ext_requests": (0, 0, 0, 0),
         "ext_replies": (0, 0, 0, 0), "delivered_events": (0, 0), "device_events": (0, 0),
         "errors": (0, 0), "client_started": False, "client_died": False}
    r.update(fields)
    return r


class Recorder:
    """A second connection that enables the context in a thread and keeps
    every data reply."""

    def __init__(self, xserver, context):
        self.display = Xlib.display.Display(xserver.DISPLAY)
        self.replies = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(
            target=self.display.record_enable_context, args=(context, self.keep), daemon=True)
        self.thread.start()
        self.wait_for(lambda r: r.category == START)

    def keep(self, reply):
        with self.lock:
            self.replies.append(reply)

    def wait_for(self, test, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for r in self.replies:
                    if test(r):
                        return r
            time.sleep(0.01)
        raise AssertionError(f"no such data reply in {[r.category for r in self.replies]}")

    def of(self, category):
        with self.lock:
            return [r for r in self.replies if r.category == category]

    def finish(self):
        self.thread.join(WAIT)
        assert not self.thread.is_alive()


def requests_in(data, with_headers=0):
    """The (major, bytes) of each request in a FromClient data block."""
    out = []
    while data:
        data = data[with_headers:]
        length = struct.unpack("=H", data[2:4])[0] * 4
        out.append((data[0], data[:length]))
        data = data[length:]
    return out


class GetContextRaw(rq.ReplyRequest):
    """GetContext with the client records left as bytes."""
    _request = record.GetContext._request
    _reply = rq.Struct(rq.Pad(1), rq.Card8("enabled"), rq.Card16("sequence_number"),
                       rq.ReplyLength(),
                       rq.Card8("element_header"), rq.Pad(3), rq.Card32("count"), rq.Pad(16),
                       record.RawField("data"))


class ContextInfo:
    def __init__(self, reply):
        self.enabled = reply.enabled
        self.element_header = reply.element_header
        self.clients = {}  # specifier: list of 24-byte ranges
        data = reply.data
        for _ in range(reply.count):
            spec, n = struct.unpack("=II", data[:8])
            self.clients[spec] = [data[8 + 24 * i:32 + 24 * i] for i in range(n)]
            data = data[8 + 24 * n:]


def get_context(d, ctx):
    return ContextInfo(GetContextRaw(display=d.display,
                                     opcode=d.display.get_extension_major(record.extname),
                                     context=ctx))


def raw_recorder(xserver, control, ctx, order=b"l"):
    """A connection of its own that enables ctx and has read StartOfData."""
    host, number = xserver.DISPLAY.rsplit(":", 1)
    s = socket.create_connection((host or "127.0.0.1", 6000 + int(number.split(".")[0])))
    s.settimeout(WAIT)
    e = "<" if order == b"l" else ">"
    s.sendall(order + struct.pack(e + "xHHHHxx", 11, 0, 0, 0))
    head = recv_exactly(s, 8)
    block = recv_exactly(s, 4 * struct.unpack(e + "H", head[6:8])[0])
    base = struct.unpack(e + "I", block[4:8])[0]
    vendor, formats = struct.unpack(e + "H", block[16:18])[0], block[21]
    at = 32 + (vendor + 3) // 4 * 4 + 8 * formats
    root = struct.unpack(e + "I", block[at:at + 4])[0]
    # A GC names the connection for KillClient.
    s.sendall(struct.pack(e + "BBHIII", 55, 0, 4, base | 1, root, 0))
    major = control.display.get_extension_major(record.extname)
    s.sendall(struct.pack(e + "BBHI", major, 5, 2, ctx))
    start = recv_exactly(s, 32)
    assert start[0] == 1 and start[1] == START
    return s, base | 1


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        more = s.recv(n - len(data))
        assert more, "connection closed"
        data += more
    return data


def test_version(display):
    v = display.record_get_version(1, 13)
    assert (v.major_version, v.minor_version) == (1, 13)


def test_third_client_traffic_and_xtest_keys_are_recorded(xserver):
    control = Xlib.display.Display(xserver.DISPLAY)
    other = Xlib.display.Display(xserver.DISPLAY)
    win = other.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent,
                                            event_mask=X.PropertyChangeMask)
    other.sync()
    ctx = control.record_create_context(
        0, [win.id], [rng(core_requests=(INTERN_ATOM, GET_PROPERTY),
                          core_replies=(INTERN_ATOM, INTERN_ATOM),
                          delivered_events=(X.PropertyNotify, X.PropertyNotify),
                          device_events=(X.KeyPress, X.KeyRelease))])
    control.sync()
    rec = Recorder(xserver, ctx)
    other.intern_atom("XC_RECORDED")
    win.change_property(other.intern_atom("STRING"), other.intern_atom("STRING"), 8, b"x")
    other.sync()
    xtest.fake_input(control, X.KeyPress, 38)
    xtest.fake_input(control, X.KeyRelease, 38)
    control.sync()
    request = rec.wait_for(lambda r: r.category == FROM_CLIENT and
                           any(m == INTERN_ATOM for m, _ in requests_in(r.data)))
    assert request.id_base == win.id & 0xffc00000
    rec.wait_for(lambda r: r.category == FROM_SERVER and r.id_base and r.data[0] == 1)
    rec.wait_for(lambda r: r.category == FROM_SERVER and r.data[0] == X.PropertyNotify)
    key = rec.wait_for(lambda r: r.category == FROM_SERVER and r.id_base == 0)
    assert key.data[0] == X.KeyPress and key.data[1] == 38
    control.record_disable_context(ctx)
    control.sync()
    rec.finish()
    assert rec.replies[-1].category == END
    # The recording client is served again.
    assert rec.display.get_input_focus() is not None
    control.record_free_context(ctx)
    control.sync()


def test_started_died_and_element_headers(xserver):
    control = Xlib.display.Display(xserver.DISPLAY)
    ctx = control.record_create_context(
        7, [record.FutureClients],
        [rng(core_requests=(GET_INPUT_FOCUS, GET_INPUT_FOCUS), client_started=True,
             client_died=True)])
    control.sync()
    rec = Recorder(xserver, ctx)
    newcomer = Xlib.display.Display(xserver.DISPLAY)
    started = rec.wait_for(lambda r: r.category == CLIENT_STARTED)
    assert started.data[0] == 1 and len(started.data) >= 8 + 4 * struct.unpack(
        "=H", started.data[6:8])[0]
    newcomer.get_input_focus()
    got = rec.wait_for(lambda r: r.category == FROM_CLIENT)
    # Time and sequence come before the request.
    assert got.data[8] == GET_INPUT_FOCUS
    assert struct.unpack("=I", got.data[4:8])[0] == got.recorded_sequence_number
    newcomer.close()
    rec.wait_for(lambda r: r.category == CLIENT_DIED and r.id_base == started.id_base)
    # FreeContext of an enabled context ends the stream first.
    control.record_free_context(ctx)
    control.sync()
    rec.finish()
    assert rec.replies[-1].category == END


def test_get_context_register_and_unregister(xserver):
    a, b, c = (Xlib.display.Display(xserver.DISPLAY) for _ in range(3))
    ids = [d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent).id for d in (a, b, c)]
    for d in (a, b, c):
        d.sync()
    bases = [i & 0xffc00000 for i in ids]
    ctx = a.record_create_context(0, [ids[1], ids[1], bases[1]],
                                  [rng(core_requests=(10, 20)), rng(core_requests=(15, 30))])
    info = get_context(a, ctx)
    assert list(info.clients) == [bases[1]]
    assert [r[:2] for r in info.clients[bases[1]]] == [bytes([10, 30])]
    a.record_register_clients(ctx, 0, [record.AllClients], [rng(delivered_events=(2, 5))])
    info = get_context(a, ctx)
    assert set(info.clients) == set(bases) | {record.FutureClients}
    # b moved: its old registration, left empty, is gone.
    assert all(r[:2] == b"\0\0" and r[16:18] == bytes([2, 5])
               for ranges in info.clients.values() for r in ranges)
    a.record_unregister_clients(ctx, [ids[2]])
    assert set(get_context(a, ctx).clients) == {bases[0], bases[1], record.FutureClients}
    a.record_free_context(ctx)
    a.sync()


def test_refused_ranges_report_their_value(display):
    for ranges, value in [([rng(ext_requests=(127, 130, 0, 0))], 127),
                          ([rng(delivered_events=(1, 5))], 1)]:
        caught = []
        ctx = display.display.allocate_resource_id()
        record.CreateContext(display=display.display,
                             onerror=lambda e, r: caught.append(e),
                             opcode=display.display.get_extension_major(record.extname), context=ctx,
                             element_header=0, clients=[record.AllClients], ranges=ranges)
        display.sync()
        assert len(caught) == 1 and isinstance(caught[0], Xlib.error.BadValue)
        assert caught[0].resource_id == value
    ok = display.record_create_context(0, [record.AllClients],
                                       [rng(ext_requests=(0, 0, 1, 2)),
                                        rng(delivered_events=(2, 5))])
    info = get_context(display, ok)
    assert all(r[4:10] == bytes(6) and r[16:18] == bytes([2, 5])
               for ranges in info.clients.values() for r in ranges)


def test_enable_twice_and_recording_client_leaving(xserver):
    control = Xlib.display.Display(xserver.DISPLAY)
    ctx1 = control.record_create_context(
        0, [record.AllClients], [rng(core_requests=(GET_INPUT_FOCUS, GET_INPUT_FOCUS))])
    ctx2 = control.record_create_context(0, [record.FutureClients], [rng(client_died=True)])
    control.sync()
    rec2 = Recorder(xserver, ctx2)
    both, both_gc = raw_recorder(xserver, control, ctx1)  # recorded by ctx2, recording ctx1
    with pytest.raises(Xlib.error.BadMatch):
        control.record_enable_context(ctx1, lambda r: None)
    # Its reading thread holds the socket: shut it down to disconnect.
    request.KillClient(display=control.display, resource=both_gc)
    control.sync()
    rec2.wait_for(lambda r: r.category == CLIENT_DIED)
    both.close()
    assert get_context(control, ctx1).enabled == 0
    control.record_disable_context(ctx2)
    control.sync()
    rec2.finish()


def test_recording_client_that_vanishes_is_closed_by_the_next_write(xserver):
    control = Xlib.display.Display(xserver.DISPLAY)
    ctx1 = control.record_create_context(
        0, [record.AllClients], [rng(core_requests=(GET_INPUT_FOCUS, GET_INPUT_FOCUS))])
    ctx2 = control.record_create_context(0, [record.FutureClients], [rng(client_died=True)])
    control.sync()
    rec2 = Recorder(xserver, ctx2)
    gone, _ = raw_recorder(xserver, control, ctx1)
    # Not read while recording: only a failed write can tell the server.
    gone.close()
    deadline = time.monotonic() + WAIT
    while not rec2.of(CLIENT_DIED) and time.monotonic() < deadline:
        control.get_input_focus()  # recorded: written to the closed socket
        time.sleep(0.01)
    assert rec2.of(CLIENT_DIED)
    assert get_context(control, ctx1).enabled == 0
    control.record_disable_context(ctx2)
    control.sync()
    rec2.finish()


def read_reply(s):
    head = recv_exactly(s, 32)
    return head, recv_exactly(s, 4 * struct.unpack(">I", head[4:8])[0])


def test_swapped_recorder_gets_long_reply_as_one_element_and_swapped_events(xserver):
    control = Xlib.display.Display(xserver.DISPLAY)
    other = Xlib.display.Display(xserver.DISPLAY)
    win = other.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                            event_mask=X.PropertyChangeMask)
    other.sync()
    ctx = control.record_create_context(
        0, [win.id], [rng(core_replies=(GET_PROPERTY, GET_PROPERTY),
                          delivered_events=(X.PropertyNotify, X.PropertyNotify))])
    control.sync()
    rec, _ = raw_recorder(xserver, control, ctx, order=b"B")
    atom = other.intern_atom("XC_LONG")
    win.change_property(atom, atom, 8, bytes(range(250)) * 16)
    got = win.get_property(atom, X.AnyPropertyType, 0, 1000)
    assert len(got.value) == 4000
    # One data reply of that client: the event, swapped for this client,
    # then the whole GetProperty reply in one element.
    head, data = read_reply(rec)
    assert head[1] == FROM_SERVER and head[9] == 1
    assert struct.unpack(">I", head[12:16])[0] == win.id & 0xffc00000
    assert data[0] == X.PropertyNotify and struct.unpack(">I", data[4:8])[0] == win.id
    reply = data[32:]
    assert len(reply) == 32 + 4000 and reply[0] == 1
    assert reply[32:32 + 250] == bytes(range(250))
    rec.close()


def test_big_request_is_recorded_with_its_extended_length(xserver):
    control = Xlib.display.Display(xserver.DISPLAY)
    host, number = xserver.DISPLAY.rsplit(":", 1)
    s = socket.create_connection((host or "127.0.0.1", 6000 + int(number.split(".")[0])))
    s.settimeout(WAIT)
    s.sendall(b"l" + struct.pack("<xHHHHxx", 11, 0, 0, 0))
    head = recv_exactly(s, 8)
    block = recv_exactly(s, 4 * struct.unpack("<H", head[6:8])[0])
    base = struct.unpack("<I", block[4:8])[0]
    vendor, formats = struct.unpack("<H", block[16:18])[0], block[21]
    at = 32 + (vendor + 3) // 4 * 4 + 8 * formats
    root = struct.unpack("<I", block[at:at + 4])[0]
    bigreq = control.query_extension("BIG-REQUESTS").major_opcode
    s.sendall(struct.pack("<BBH", bigreq, 0, 1))
    recv_exactly(s, 32)
    ctx = control.record_create_context(0, [base], [rng(core_requests=(18, 18))])
    control.sync()
    rec = Recorder(xserver, ctx)
    payload = bytes(range(256)) * 1200  # 307200 bytes: far past 65535 words
    words = 7 + len(payload) // 4
    atom = control.intern_atom("XC_BIG")
    request = struct.pack("<BBHIIIIBxxxI", 18, 0, 0, words, root, atom, atom, 8,
                          len(payload)) + payload
    s.sendall(request)
    got = rec.wait_for(lambda r: r.category == FROM_CLIENT)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and sum(
            len(r.data) for r in rec.of(FROM_CLIENT)) < len(request):
        time.sleep(0.01)
    recorded = b"".join(r.data for r in rec.of(FROM_CLIENT))
    assert recorded == request
    assert got.id_base == base
    control.record_disable_context(ctx)
    control.sync()
    rec.finish()
    s.close()


def test_tst_option_removes_record(tmp_path):
    try:
        server = start_server(tmp_path, args=["-tst"])
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    try:
        d = Xlib.display.Display(server.DISPLAY)
        assert "RECORD" not in d.list_extensions()
        d.close()
    finally:
        stop_server(server)
