"""A small low-bandwidth proxy for the tests: it connects to the server as
an ordinary client, turns its connection into a proxy connection with
StartProxy and carries clients over it with NewClient and Switch.  Output
from the server is cut into messages per carried client: switch events
pick the client, delta events are rebuilt from the mirror of the server's
output cache, squished events are widened again, and with "XC-ZLIB" the
stream is inflated first.

Two ways to use it: tests drive carried clients directly (`send`,
`next_for`), or `relay()` listens on a display port and carries real
python-xlib clients through the proxy in a thread of its own."""

import os
import select
import socket
import struct
import subprocess
import threading
import time
import zlib

# Minor opcodes.
QUERY_VERSION, START_PROXY, STOP_PROXY, SWITCH, NEW_CLIENT, CLOSE_CLIENT = 0, 1, 2, 3, 4, 5
MODIFY_SEQUENCE, ALLOW_MOTION = 6, 7
GET_MODIFIER_MAPPING, INVALIDATE_TAG, GET_KEYBOARD_MAPPING, QUERY_FONT = 10, 12, 21, 22
BEGIN_LARGE, LARGE_DATA, END_LARGE, INTERN_ATOMS, GET_WIN_ATTR_AND_GEOM, SYNC = 35, 36, 37, 38, 39, 43
CHANGE_PROPERTY, GET_PROPERTY, TAG_DATA, QUERY_EXTENSION = 23, 24, 25, 32
INCREMENT_PIXEL, GRAB_CMAP, RELEASE_CMAP, ALLOC_COLOR = 8, 40, 41, 42

# Event subtypes.
EV_SWITCH, EV_CLOSE, EV_DELTA, EV_INVALIDATE_TAG, EV_SEND_TAG = 0, 1, 2, 3, 4
EV_LISTEN_ONE, EV_LISTEN_ALL, EV_MOTION_DELTA = 5, 6, 7
EV_RELEASE_CMAP, EV_FREE_CELLS = 8, 9

# Lengths of squished core events, by code.
SQUISHED = {9: 12, 10: 12, 12: 20, 13: 24, 14: 12, 15: 12, 16: 24, 17: 12, 18: 16, 19: 16,
            20: 12, 21: 24, 22: 28, 23: 28, 24: 16, 25: 12, 26: 20, 27: 20, 28: 20, 29: 16,
            30: 28, 31: 24, 32: 16, 34: 8}


def pad4(n):
    return (n + 3) & ~3


def option(code, data):
    return bytes([code, len(data) + 2]) + data


def delta_option(code, count, words):
    return option(code, bytes([0, 0, count, 0, 0, words]))


def zlib_option(level=6):
    name = b"XC-ZLIB"
    return option(2, bytes([1, len(name)]) + name + bytes([3, 1, level]))


def options(*opts):
    return bytes([len(opts)]) + b"".join(opts)


# No caches and no squishing: every message arrives as the server built it.
PLAIN = options(delta_option(0, 0, 0), delta_option(1, 0, 0), option(5, b"\x00"))


def setup_bytes(major=11, minor=0, auth_name=b"", auth_data=b"", order="<"):
    """A connection set-up in the byte order given ("<" or ">")."""
    first = ord("l" if order == "<" else "B")
    return (struct.pack(order + "BxHHHHxx", first, major, minor, len(auth_name), len(auth_data)) +
            auth_name + b"\0" * (pad4(len(auth_name)) - len(auth_name)) +
            auth_data + b"\0" * (pad4(len(auth_data)) - len(auth_data)))


def request(major, minor, body=b"", order="<"):
    body += b"\0" * (pad4(len(body)) - len(body))
    return struct.pack(order + "BBH", major, minor, 1 + len(body) // 4) + body


def fax_code(image, width, bytes_per_line, reverse=False):
    """The "XC-FaxG42D" code of a bitmap from the server's own coder (the
    lbxfaxcode helper named by $LBXFAXCODE); None when it does not code
    smaller."""
    args = [os.environ["LBXFAXCODE"], str(width), str(bytes_per_line)]
    done = subprocess.run(args + (["reverse"] if reverse else []), input=image,
                          capture_output=True, check=False)
    return done.stdout if done.returncode == 0 else None


def parse_cells(flags, data):
    """The cell lists of a GrabCmap reply: one list for a map of one table,
    three for the others; each a list of (code, first, last, values), with
    values a list per cell (empty for writable cells)."""
    wide = flags & 0x10
    vbytes = 1 if (flags & 0x0F) <= 7 else 2
    per_cell = 1 if flags & 0x20 else 3
    at = 0

    def number(size):
        nonlocal at
        v = int.from_bytes(data[at:at + size], "big")
        at += size
        return v

    lists, items = [], []
    while True:
        code = number(1)
        if code in (0, 5):
            lists.append(items)
            items = []
            if code == 0:
                return lists
            continue
        first = number(2 if wide else 1)
        last = number(2 if wide else 1) if code in (3, 4) else first
        values = []
        if code in (2, 4):
            values = [tuple(number(vbytes) for _ in range(per_cell))
                      for _ in range(last - first + 1)]
        items.append((code, first, last, values))


class Grab:
    """What the proxy knows of a map it holds: pixel -> value (None for a
    writable cell)."""

    def __init__(self, flags, lists):
        self.flags = flags
        self.lists = lists
        self.cells = {}
        if lists and not flags & 0x20:
            for code, first, last, values in lists[0]:
                for i, p in enumerate(range(first, last + 1)):
                    self.cells[p] = values[i] if values else None


class Message:
    """One message for a carried client: kind is "reply", "error", "event",
    "lbx" (an LBX event to the proxy), "setup" or "refused"."""

    def __init__(self, client, kind, data, via_delta=False):
        self.client = client
        self.kind = kind
        self.data = data
        self.via_delta = via_delta

    def __repr__(self):
        return f"Message({self.client}, {self.kind}, {self.data[:12].hex()}..)"


class LbxProxy:
    def __init__(self, port, host="127.0.0.1", timeout=10.0, auth=(b"", b""), order="<"):
        """order: the proxy's byte order for struct, "<" or ">"; carried
        clients made with the default set-up share it."""
        self.o = order
        self.timeout = timeout
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.sendall(setup_bytes(auth_name=auth[0], auth_data=auth[1], order=order))
        head = self._recv_exact(8)
        assert head[0] == 1, "proxy connection refused"
        self.setup_reply = head + self._recv_exact(4 * struct.unpack_from(self.o + "H", head, 6)[0])
        self.seq = 0
        reply = self.core_request(98, 0, struct.pack(self.o + "H2x", 3) + b"LBX")
        present, self.major, self.event_base, self.error_base = struct.unpack_from(self.o + "BBBB",
                                                                                   reply, 8)
        assert present, "no LBX extension"
        self.started = False
        self.inbuf = b""
        self.inflater = None
        self.raw = b""
        self.compressed = False
        self.packets = []    # (deflated, payload) of the compressed stream
        self.current = 0     # client whose output follows
        self.sending = 0     # client the server reads for
        self.cache = None    # mirror of the server's output cache: [count, size, entries, next]
        self.squish = True
        self.in_setup = set()
        self.pending = []
        self.setups = {}
        self.ids = set()
        # Values the proxy keeps under their tags, and maps it holds; the
        # server's requests for them are answered as they arrive.
        self.held = {}
        self.grabs = {}
        self.answering = True

    # Plain connection, before StartProxy.
    def _recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("server closed the proxy connection")
            data += chunk
        return data

    def core_request(self, major, data1, body=b""):
        """A request on the plain connection and its reply (or error)."""
        self.sock.sendall(request(major, data1, body, self.o))
        self.seq += 1
        while True:
            head = self._recv_exact(32)
            if head[0] == 1:
                return head + self._recv_exact(4 * struct.unpack_from(self.o + "I", head, 4)[0])
            if head[0] == 0:
                return head

    def lbx(self, minor, body=b""):
        return request(self.major, minor, body, self.o)

    def start(self, opts=PLAIN):
        """StartProxy; the reply.  The negotiated caches and squishing are
        taken from the options sent (the defaults when malformed)."""
        self.sock.sendall(self.lbx(START_PROXY, opts))
        self.seq += 1
        head = self._recv_exact(32)
        if head[0] == 0:
            return head
        reply = head + self._recv_exact(4 * struct.unpack_from(self.o + "I", head, 4)[0])
        self.started = True
        self._negotiated(opts, reply)
        return reply

    def _negotiated(self, opts, reply):
        count, size, self.squish = 16, 64, True
        if reply[1] != 255:
            # The answers come in the order of the options sent.
            at, ans = 1, 8
            for _ in range(opts[0]):
                code, length = opts[at], opts[at + 1]
                data = opts[at + 2:at + length]
                at += length
                if code == 1:
                    count, size = data[2], data[5] * 4
                    if data[5] == 0:
                        count = 0
                elif code == 5:
                    self.squish = bool(data[0])
                elif code == 2:
                    self.compressed = True
                    self.inflater = zlib.decompressobj()
                    self.raw = self.inbuf
                    self.inbuf = b""
                ans += 1
        self.cache = [count, size, [None] * max(count, 1), 0] if count else None

    # The proxy stream.
    def send_raw(self, data):
        if self.compressed:
            out = b""
            for i in range(0, len(data), 4095):
                part = data[i:i + 4095]
                out += struct.pack(">H", len(part)) + part
            data = out
        self.sock.sendall(data)

    def switch(self, client):
        if client != self.sending:
            self.send_raw(self.lbx(SWITCH, struct.pack(self.o + "I", client)))
            self.sending = client

    def send(self, client, data):
        """Requests of a carried client (0: the proxy's own)."""
        self.switch(client)
        self.send_raw(data)

    def new_client(self, client, setup=None):
        self.send_raw(self.lbx(NEW_CLIENT, struct.pack(self.o + "I", client) + (setup or setup_bytes(order=self.o))))
        self.in_setup.add(client)
        self.ids.add(client)

    def connect(self, client, setup=None):
        """A carried client through its set-up; the set-up reply."""
        self.new_client(client, setup)
        return self.next_for(client)

    def _fill(self):
        ready, _, _ = select.select([self.sock], [], [], self.timeout)
        if not ready:
            raise TimeoutError("no output from the server")
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("server closed the proxy connection")
        if not self.compressed:
            self.inbuf += chunk
            return
        self.raw += chunk
        while len(self.raw) >= 2:
            n = ((self.raw[0] & 0x0F) << 8) | self.raw[1]
            if len(self.raw) < 2 + n:
                break
            payload = self.raw[2:2 + n]
            self.packets.append((bool(self.raw[0] & 0x80), payload))
            self.inbuf += self.inflater.decompress(payload) if self.raw[0] & 0x80 else payload
            self.raw = self.raw[2 + n:]

    def _need(self, n):
        while len(self.inbuf) < n:
            self._fill()

    def _take(self, n):
        self._need(n)
        data, self.inbuf = self.inbuf[:n], self.inbuf[n:]
        return data

    def _cache_add(self, data):
        c = self.cache
        if c and 8 < len(data) <= c[1]:
            c[2][c[3]] = data
            c[3] = (c[3] + 1) % c[0]

    def _message(self):
        """The next message of the stream, or None for a switch."""
        self._need(1)
        code = self.inbuf[0]
        if code == self.event_base:
            self._need(2)
            sub = self.inbuf[1]
            if sub == EV_SWITCH:
                self.current = struct.unpack(self.o + "I", self._take(8)[4:8])[0]
                return None
            if sub == EV_DELTA:
                self._need(4)
                size = 4 * struct.unpack_from(self.o + "H", self.inbuf, 2)[0]
                ev = self._take(size)
                n, index = ev[4], ev[5]
                base = bytearray(self.cache[2][index])
                for i in range(n):
                    off, diff = ev[6 + 2 * i], ev[7 + 2 * i]
                    base[off] = (base[off] + diff) & 0xFF
                data = bytes(base)
                c = self.cache
                c[2][c[3]] = data
                c[3] = (c[3] + 1) % c[0]
                if self.current in self.in_setup:
                    self.in_setup.discard(self.current)
                    return Message(self.current, "setup" if data[0] == 1 else "refused", data,
                                   True)
                return self._classify(data, True)
            if sub == EV_MOTION_DELTA:
                return Message(self.current, "motion", self._take(8))
            data = self._take(32)
            self._cache_add(data)
            if self.answering:
                self._answer(data)
            return Message(self.current, "lbx", data)
        if code == self.event_base + 1:
            return Message(self.current, "motion", self._take(4))
        if self.current in self.in_setup:
            self._need(8)
            data = self._take(8 + 4 * struct.unpack_from(self.o + "H", self.inbuf, 6)[0])
            self._cache_add(data)
            self.in_setup.discard(self.current)
            return Message(self.current, "setup" if data[0] == 1 else "refused", data)
        if code == 1:
            self._need(8)
            data = self._take(32 + 4 * struct.unpack_from(self.o + "I", self.inbuf, 4)[0])
        elif self.squish and code in SQUISHED:
            data = self._take(SQUISHED[code])
        else:
            data = self._take(32)
        self._cache_add(data)
        return self._classify(data, False)

    def _classify(self, data, via_delta):
        kind = {0: "error", 1: "reply", self.event_base: "lbx"}.get(data[0], "event")
        if kind == "event" and len(data) < 32:
            data = data + b"\0" * (32 - len(data))
        return Message(self.current, kind, data, via_delta)

    def _answer(self, ev):
        """Gives the server the data or the map it asks for back."""
        sub, value = ev[1], struct.unpack_from(self.o + "I", ev, 4)[0]
        if sub == EV_SEND_TAG and value in self.held:
            data = self.held[value]
            self.send(0, self.lbx(TAG_DATA, struct.pack(self.o + "II", value, len(data)) + data))
        elif sub == EV_RELEASE_CMAP and value in self.grabs:
            del self.grabs[value]
            self.send(0, self.lbx(RELEASE_CMAP, struct.pack(self.o + "I", value)))
        elif sub == EV_FREE_CELLS and value in self.grabs:
            first, last = struct.unpack_from(self.o + "II", ev, 8)
            for p in range(first, last + 1):
                self.grabs[value].cells.pop(p, None)

    # Properties the proxy keeps.
    def change_property(self, client, window, prop, type_, fmt, value, mode=0):
        """LBX ChangeProperty: the description goes, the value stays here
        under the tag of the reply (returned; None for an error)."""
        count = len(value) // (fmt // 8)
        self.send(client, self.lbx(CHANGE_PROPERTY, struct.pack(self.o + "IIIBBxxI", window, prop,
                                                                 type_, fmt, mode, count)))
        m = self.next_for(client, ("reply", "error"))
        if m.kind == "error":
            return m
        tag = struct.unpack_from(self.o + "I", m.data, 8)[0]
        if tag:
            self.held[tag] = value
        return tag

    def get_property(self, client, window, prop, type_=0, delete=False, offset=0,
                     length=0x10000):
        """LBX GetProperty: (format, type, bytes after, items, tag, data),
        or the error message."""
        self.send(client, self.lbx(GET_PROPERTY, struct.pack(self.o + "IIIBxxxII", window, prop, type_,
                                                             int(delete), offset, length)))
        m = self.next_for(client, ("reply", "error"))
        if m.kind == "error":
            return m
        fmt = m.data[1]
        ptype, after, items, tag = struct.unpack_from(self.o + "IIII", m.data, 8)
        data = m.data[32:32 + items * max(fmt // 8, 1)] if items else b""
        if tag and data:
            self.held[tag] = data
        return fmt, ptype, after, items, tag, data

    # Colormaps the proxy grabs.
    def grab_cmap(self, client, cmap):
        """GrabCmap: (flags, lists), or the error message.  A dynamic map is
        held afterwards."""
        self.send(client, self.lbx(GRAB_CMAP, struct.pack(self.o + "I", cmap)))
        m = self.next_for(client, ("reply", "error"))
        if m.kind == "error":
            return m
        flags = m.data[1]
        lists = None if flags == 0x80 else parse_cells(flags, m.data[8:])
        if not flags & 0x40:
            old = self.grabs.get(cmap)
            self.grabs[cmap] = old if flags == 0x80 and old else Grab(flags, lists or [])
        return flags, lists

    def release_cmap(self, client, cmap):
        self.grabs.pop(cmap, None)
        self.send(client, self.lbx(RELEASE_CMAP, struct.pack(self.o + "I", cmap)))

    def alloc_color(self, client, cmap, rgb, bits=8):
        """A colour from a map the proxy holds, answered here: a read-only
        cell of that value gains a reference (IncrementPixel), else the
        lowest free cell is taken (AllocColor).  The pixel."""
        grab = self.grabs[cmap]
        value = tuple(v >> (16 - bits) for v in rgb)
        for pixel, held in sorted(grab.cells.items()):
            if held == value:
                self.send(client, self.lbx(INCREMENT_PIXEL, struct.pack(self.o + "II", cmap, pixel)))
                return pixel
        pixel = next(p for p in range(1 << 16) if p not in grab.cells)
        grab.cells[pixel] = value
        self.send(client, self.lbx(ALLOC_COLOR, struct.pack(self.o + "IIHHH2x", cmap, pixel, *rgb)))
        return pixel

    def next_message(self):
        if self.pending:
            return self.pending.pop(0)
        while True:
            m = self._message()
            if m is not None:
                return m

    def next_for(self, client, kinds=None):
        """The next message of the client (of the kinds given), keeping
        the others for later."""
        for i, m in enumerate(self.pending):
            if m.client == client and (kinds is None or m.kind in kinds):
                return self.pending.pop(i)
        while True:
            m = self._message()
            if m is None:
                continue
            if m.client == client and (kinds is None or m.kind in kinds):
                return m
            self.pending.append(m)

    def stream_until(self, predicate):
        """Messages and switch events in arrival order until predicate(msg)."""
        seen = []
        while True:
            before = self.current
            m = self._message()
            if m is None:
                seen.append(("switch", self.current))
                continue
            seen.append((m.kind, m.client, m))
            if predicate(m):
                return seen
            del before

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    # Carrying real clients.
    def relay(self, listener):
        """Serves connections accepted on listener as carried clients, in a
        thread; returns the thread (stopped by stop())."""
        self._stop = False
        t = threading.Thread(target=self._relay_loop, args=(listener,), daemon=True)
        t.start()
        self._thread = t
        return t

    def stop(self):
        self._stop = True
        self._thread.join(5)

    def _full_setup(self, short):
        """The set-up reply a client expects, from the proxy's own and the
        short one the server sent for the client."""
        rid_base = struct.unpack_from(self.o + "I", short, 12)[0]
        masks = [struct.unpack_from(self.o + "I", short, 16 + 4 * i)[0]
                 for i in range((len(short) - 16) // 4)]
        full = bytearray(self.setup_reply)
        struct.pack_into(self.o + "I", full, 12, rid_base)
        vendor_len = struct.unpack_from(self.o + "H", full, 24)[0]
        nformats = full[29]
        at = 8 + 32 + pad4(vendor_len) + 8 * nformats
        for i in range(full[28]):
            if i < len(masks):
                struct.pack_into(self.o + "I", full, at + 16, masks[i])
            ndepths = full[at + 39]
            at += 40
            for _ in range(ndepths):
                nvisuals = struct.unpack_from(self.o + "H", full, at + 2)[0]
                at += 8 + 24 * nvisuals
        return bytes(full)

    def _relay_loop(self, listener):
        listener.setblocking(False)
        conns = {}      # socket -> client id, or None while its set-up is read
        partial = {}    # socket -> bytes read and not yet forwarded
        order = {}      # socket -> the client's byte order for struct
        by_id = {}
        next_id = 1
        self.sock.setblocking(False)
        while not self._stop:
            socks = [listener, self.sock] + list(conns)
            ready, _, _ = select.select(socks, [], [], 0.05)
            for s in ready:
                if s is listener:
                    try:
                        c, _ = listener.accept()
                    except BlockingIOError:
                        continue
                    c.setblocking(True)
                    conns[c] = None
                    partial[c] = b""
                    continue
                if s is self.sock:
                    try:
                        chunk = self.sock.recv(65536)
                    except BlockingIOError:
                        continue
                    if not chunk:
                        return
                    if self.compressed:
                        self.raw += chunk
                        while len(self.raw) >= 2:
                            n = ((self.raw[0] & 0x0F) << 8) | self.raw[1]
                            if len(self.raw) < 2 + n:
                                break
                            p = self.raw[2:2 + n]
                            self.inbuf += self.inflater.decompress(p) if self.raw[0] & 0x80 else p
                            self.raw = self.raw[2 + n:]
                    else:
                        self.inbuf += chunk
                    while self.inbuf and self._complete():
                        m = self._message()
                        if m is None or m.client not in by_id:
                            continue
                        out = self._full_setup(m.data) if m.kind == "setup" else m.data
                        try:
                            by_id[m.client].sendall(out)
                        except OSError:
                            pass
                    continue
                try:
                    chunk = s.recv(65536)
                except OSError:
                    chunk = b""
                cid = conns[s]
                if not chunk:
                    if cid is not None:
                        self.send(cid, self.lbx(CLOSE_CLIENT, struct.pack(self.o + "I", cid)))
                        del by_id[cid]
                    del conns[s]
                    s.close()
                    continue
                partial[s] += chunk
                data = partial[s]
                if cid is None:
                    if len(data) < 12:
                        continue
                    order[s] = ">" if data[0:1] == b"B" else "<"
                    n, d = struct.unpack_from(order[s] + "HH", data, 6)
                    want = 12 + pad4(n) + pad4(d)
                    if len(data) < want:
                        continue
                    cid = next_id
                    next_id += 1
                    conns[s] = cid
                    by_id[cid] = s
                    self.new_client(cid, data[:want])
                    data = data[want:]
                # Whole requests only: a Switch must not split one.  Their
                # lengths go in the proxy's order.
                whole = 0
                out = bytearray(data)
                while len(data) - whole >= 4:
                    units = struct.unpack_from(order[s] + "H", data, whole + 2)[0]
                    if units == 0 or len(data) - whole < 4 * units:
                        break
                    struct.pack_into(self.o + "H", out, whole + 2, units)
                    whole += 4 * units
                if whole:
                    self.send(cid, bytes(out[:whole]))
                partial[s] = data[whole:]

    def _complete(self):
        """Whether a whole message is buffered (the stream parser then does
        not block)."""
        b = self.inbuf
        if not b:
            return False
        code = b[0]
        if code == self.event_base:
            if len(b) < 4:
                return False
            sub = b[1]
            if sub == EV_SWITCH or sub == EV_MOTION_DELTA:
                return len(b) >= 8
            if sub == EV_DELTA:
                return len(b) >= 4 * struct.unpack_from(self.o + "H", b, 2)[0]
            return len(b) >= 32
        if code == self.event_base + 1:
            return len(b) >= 4
        if self.current in self.in_setup or code == 1:
            if len(b) < 8:
                return False
            if self.current in self.in_setup:
                return len(b) >= 8 + 4 * struct.unpack_from(self.o + "H", b, 6)[0]
            return len(b) >= 32 + 4 * struct.unpack_from(self.o + "I", b, 4)[0]
        if self.squish and code in SQUISHED:
            return len(b) >= SQUISHED[code]
        return len(b) >= 32


def wait_for(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return False


class MsbClient:
    """An ordinary client of the other byte order on a plain socket."""

    def __init__(self, port, host="127.0.0.1", timeout=10.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.sendall(struct.pack(">BxHHHHxx", ord("B"), 11, 0, 0, 0))
        head = self._recv(8)
        assert head[0] == 1, "connection refused"
        self._recv(4 * struct.unpack(">H", head[6:8])[0])

    def _recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("server closed the connection")
            data += chunk
        return data

    def send(self, major, data1, body=b""):
        body += b"\0" * (pad4(len(body)) - len(body))
        self.sock.sendall(struct.pack(">BBH", major, data1, 1 + len(body) // 4) + body)

    def reply(self):
        """The next reply or error (events are skipped)."""
        while True:
            head = self._recv(32)
            if head[0] == 1:
                return head + self._recv(4 * struct.unpack_from(">I", head, 4)[0])
            if head[0] == 0:
                return head

    def close(self):
        self.sock.close()
