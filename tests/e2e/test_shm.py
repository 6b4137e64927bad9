"""MIT-SHM through python3-xlib over the local transport: the test opens a
socket through the named-pipe handshake, makes its segments with ctypes and
builds the extension's requests with rq. The version, images put from and
read into a segment, a shared pixmap, the completion event, errors, and a
TCP client refused."""

import ctypes
import fcntl
import os
import pathlib
import socket
import struct
import time

import pytest
import Xlib.display
import Xlib.support.connect
from Xlib import X
from Xlib.protocol import rq

from conftest import ErrorCatcher, roundtrip

IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0
BAD_VALUE, BAD_ACCESS = 2, 10
W, H = 64, 32

libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]


class Segment:
    """A segment of the test's own, mapped into the test."""

    def __init__(self, size, mode=0o600):
        self.size = size
        self.id = libc.shmget(IPC_PRIVATE, ctypes.c_size_t(size), IPC_CREAT | mode)
        assert self.id >= 0, os.strerror(ctypes.get_errno())
        self.addr = libc.shmat(self.id, None, 0)
        assert self.addr not in (None, ctypes.c_void_p(-1).value)

    def write(self, offset, data):
        ctypes.memmove(self.addr + offset, data, len(data))

    def read(self, offset, n):
        return ctypes.string_at(self.addr + offset, n)

    def close(self):
        libc.shmdt(self.addr)
        libc.shmctl(self.id, IPC_RMID, None)


@pytest.fixture
def segment():
    made = []

    def make(size, mode=0o600):
        made.append(Segment(size, mode))
        return made[-1]
    yield make
    for s in made:
        s.close()


# The pipe stand-in: a pipe is a Unix-domain socket in the user's private
# directory, named by a hash of its folded name, held by a lock file.
def pipe_path(name, base):
    folded = name.replace("/", "\\").upper().encode()
    a, b, mask = 0xcbf29ce484222325, 0x84222325cbf29ce4, (1 << 64) - 1
    for c in folded:
        a = ((a ^ c) * 0x100000001b3) & mask
        b = ((b ^ c) * 0x100000001b3) & mask
        b ^= b >> 29
    return pathlib.Path(base) / f"corvane-os2-{os.geteuid()}" / "pipe" / f"{a:016x}{b:016x}"


def open_local(server, timeout=10):
    """A socket to the server through its pipe handshake: our own pipe is
    made, its name announced on the display's pipe, and the server's open
    of it accepted."""
    own = f"\\PIPE\\pyclient.{os.getpid()}.{time.monotonic_ns()}"
    # The stand-in's directory is under the server's own TMPDIR.
    base = str(server.os2_dir) if server.os2_dir else os.environ.get("TMPDIR", "")
    if not base.startswith("/"):
        base = "/tmp"
    path = pipe_path(own, base)
    lock = os.open(f"{path}.lock", os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    mine = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        mine.bind(str(path))
        mine.listen(1)
        mine.settimeout(timeout)
        deadline = time.monotonic() + timeout
        while True:
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                listener.connect(str(pipe_path(f"\\PIPE\\cvn.{server.display}", base)))
                break
            except OSError:
                listener.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.01)
        with listener:
            listener.sendall(bytes([len(own)]) + own.encode())
            conn, _ = mine.accept()
        conn.settimeout(None)
        return conn
    finally:
        mine.close()
        path.unlink(missing_ok=True)
        os.close(lock)
        pathlib.Path(f"{path}.lock").unlink(missing_ok=True)


@pytest.fixture
def local(xserver, monkeypatch):
    """A python3-xlib display on the local transport."""
    sock = open_local(xserver)
    monkeypatch.setattr(Xlib.support.connect, "get_socket", lambda *args: sock)
    monkeypatch.setattr(Xlib.support.connect, "get_auth", lambda *args: ("", b""))
    d = Xlib.display.Display(xserver.DISPLAY)
    yield d
    d.close()


class QueryVersion(rq.ReplyRequest):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(0), rq.RequestLength())
    _reply = rq.Struct(rq.ReplyCode(), rq.Bool("shared_pixmaps"), rq.Card16("sequence_number"),
                       rq.ReplyLength(), rq.Card16("major_version"), rq.Card16("minor_version"),
                       rq.Card16("uid"), rq.Card16("gid"), rq.Card8("pixmap_format"), rq.Pad(15))


class Attach(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(1), rq.RequestLength(),
                         rq.Card32("shmseg"), rq.Card32("shmid"), rq.Bool("read_only"), rq.Pad(3))


class PutImage(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(3), rq.RequestLength(),
                         rq.Card32("drawable"), rq.Card32("gc"), rq.Card16("total_width"),
                         rq.Card16("total_height"), rq.Card16("src_x"), rq.Card16("src_y"),
                         rq.Card16("src_width"), rq.Card16("src_height"), rq.Int16("dst_x"),
                         rq.Int16("dst_y"), rq.Card8("depth"), rq.Card8("format"),
                         rq.Bool("send_event"), rq.Pad(1), rq.Card32("shmseg"),
                         rq.Card32("offset"))


class GetImage(rq.ReplyRequest):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(4), rq.RequestLength(),
                         rq.Card32("drawable"), rq.Int16("x"), rq.Int16("y"), rq.Card16("width"),
                         rq.Card16("height"), rq.Card32("plane_mask"), rq.Card8("format"),
                         rq.Pad(3), rq.Card32("shmseg"), rq.Card32("offset"))
    _reply = rq.Struct(rq.ReplyCode(), rq.Card8("depth"), rq.Card16("sequence_number"),
                       rq.ReplyLength(), rq.Card32("visual"), rq.Card32("size"), rq.Pad(16))


class CreatePixmap(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(5), rq.RequestLength(), rq.Card32("pid"),
                         rq.Card32("drawable"), rq.Card16("width"), rq.Card16("height"),
                         rq.Card8("depth"), rq.Pad(3), rq.Card32("shmseg"), rq.Card32("offset"))


class Shm:
    """The extension's requests on one display."""

    def __init__(self, d):
        self.d = d
        ext = d.query_extension("MIT-SHM")
        assert ext is not None and ext.present
        self.major, self.event, self.error = ext.major_opcode, ext.first_event, ext.first_error

    def __call__(self, cls, onerror=None, **fields):
        if issubclass(cls, rq.ReplyRequest):
            return cls(display=self.d.display, opcode=self.major, **fields)
        cls(display=self.d.display, onerror=onerror, opcode=self.major, **fields)
        return None

    def attach(self, seg, read_only=False):
        shmseg = self.d.display.allocate_resource_id()
        self(Attach, shmseg=shmseg, shmid=seg.id, read_only=read_only)
        return shmseg


def pattern(depth, seed=0):
    """A W x H image of 32-bit pixels in the server's (little-endian) order."""
    mask = (1 << depth) - 1
    return b"".join(struct.pack("<I", ((x * 7 + y * 13 + seed) * 0x010305) & mask)
                    for y in range(H) for x in range(W))


@pytest.fixture
def screen24(local):
    depth = local.screen().root_depth
    bpp = next(f.bits_per_pixel for f in local.display.info.pixmap_formats if f.depth == depth)
    if bpp != 32:
        pytest.skip("the pattern is of 32-bit pixels")
    root = local.screen().root
    return local, depth, root


def test_version_put_and_get_round_trip(screen24, segment):
    d, depth, root = screen24
    shm = Shm(d)
    version = shm(QueryVersion)
    assert (version.major_version, version.minor_version) == (1, 1)
    assert version.shared_pixmaps and version.pixmap_format == X.ZPixmap
    assert (version.uid, version.gid) == (os.geteuid() & 0xffff, os.getegid() & 0xffff)

    seg = segment(4 * W * H * 2)
    shmseg = shm.attach(seg)
    image = pattern(depth)
    seg.write(0, image)
    target = root.create_pixmap(W, H, depth)
    gc = target.create_gc(graphics_exposures=False)
    shm(PutImage, drawable=target.id, gc=gc.id, total_width=W, total_height=H, src_x=0, src_y=0,
        src_width=W, src_height=H, dst_x=0, dst_y=0, depth=depth, format=X.ZPixmap,
        send_event=False, shmseg=shmseg, offset=0)
    assert target.get_image(0, 0, W, H, X.ZPixmap, 0xffffffff).data == image

    # Source x 8 takes the screen's path and gives the same pixels.
    other = root.create_pixmap(W, H, depth)
    shm(PutImage, drawable=other.id, gc=gc.id, total_width=W, total_height=H, src_x=8, src_y=0,
        src_width=W - 8, src_height=H, dst_x=0, dst_y=0, depth=depth, format=X.ZPixmap,
        send_event=False, shmseg=shmseg, offset=0)
    got = other.get_image(0, 0, W - 8, H, X.ZPixmap, 0xffffffff).data
    assert got == target.get_image(8, 0, W - 8, H, X.ZPixmap, 0xffffffff).data

    for fmt in (X.ZPixmap, X.XYPixmap):
        core = target.get_image(0, 0, W, H, fmt, 0xffffffff).data
        reply = shm(GetImage, drawable=target.id, x=0, y=0, width=W, height=H,
                    plane_mask=0xffffffff, format=fmt, shmseg=shmseg, offset=W * H * 4)
        assert (reply.depth, reply.visual, reply.size) == (depth, 0, len(core))
        assert seg.read(W * H * 4, len(core)) == core
    empty = shm(GetImage, drawable=target.id, x=0, y=0, width=W, height=H, plane_mask=0,
                format=X.XYPixmap, shmseg=shmseg, offset=0)
    assert empty.size == 0


def test_shared_pixmap_and_completion(screen24, segment):
    d, depth, root = screen24
    shm = Shm(d)
    seg = segment(4 * W * H)
    shmseg = shm.attach(seg)
    seg.write(0, pattern(depth, 5))
    shared = d.display.allocate_resource_id()
    shm(CreatePixmap, pid=shared, drawable=root.id, width=W, height=H, depth=depth,
        shmseg=shmseg, offset=0)
    target = root.create_pixmap(W, H, depth)
    gc = target.create_gc(graphics_exposures=False)
    target.copy_area(gc, d.create_resource_object("pixmap", shared), 0, 0, W, H, 0, 0)
    assert target.get_image(0, 0, W, H, X.ZPixmap, 0xffffffff).data == pattern(depth, 5)

    shm(PutImage, drawable=target.id, gc=gc.id, total_width=W, total_height=H, src_x=0,
        src_y=0, src_width=W, src_height=H, dst_x=0, dst_y=0, depth=depth, format=X.ZPixmap,
        send_event=True, shmseg=shmseg, offset=0)
    roundtrip(d)
    assert d.pending_events()
    event = d.next_event()
    assert event.type == shm.event
    raw = event._binary
    assert struct.unpack_from("<IHBxII", raw, 4) == (target.id, 3, shm.major, shmseg, 0)


def test_errors(screen24, segment):
    d, depth, root = screen24
    shm = Shm(d)
    seg = segment(4096)
    shmseg = shm.attach(seg)
    target = root.create_pixmap(16, 16, depth)
    gc = target.create_gc()
    cases = [
        (dict(offset=2), BAD_VALUE, 2),
        (dict(offset=4096), BAD_ACCESS, None),
        (dict(shmseg=shmseg + 1), shm.error, shmseg + 1),
        (dict(src_x=17), BAD_VALUE, 17),
    ]
    for change, code, value in cases:
        fields = dict(drawable=target.id, gc=gc.id, total_width=16, total_height=16, src_x=0,
                      src_y=0, src_width=16, src_height=16, dst_x=0, dst_y=0, depth=depth,
                      format=X.ZPixmap, send_event=False, shmseg=shmseg, offset=0)
        fields.update(change)
        catcher = ErrorCatcher()
        shm(PutImage, onerror=catcher, **fields)
        roundtrip(d)
        assert [e.code for e in catcher.errors] == [code], change
        if value is not None:
            assert catcher.errors[0].resource_id == value, change


def test_tcp_client_is_refused(display, segment):
    shm = Shm(display)
    seg = segment(4096, 0o666)
    catcher = ErrorCatcher()
    shm(Attach, onerror=catcher, shmseg=display.display.allocate_resource_id(), shmid=seg.id,
        read_only=True)
    roundtrip(display)
    assert [e.code for e in catcher.errors] == [BAD_ACCESS]
