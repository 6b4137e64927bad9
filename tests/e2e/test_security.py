"""SECURITY: generated authorizations, the confinement of untrusted
clients and the site policy, through python3-xlib."""

import contextlib
import os
import pathlib
import socket
import struct
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X, Xatom
from Xlib.ext import security

from conftest import ServerStartError, roundtrip, start_server, stop_server

MIT = "MIT-MAGIC-COOKIE-1"
X_ChangeWindowAttributes = 2
X_MapWindow = 8
X_ChangeProperty = 18


def counted(data):
    return struct.pack(">H", len(data)) + data


def write_authority(path, display, data):
    """Records for 127.0.0.1 and for this host's name (which python3-xlib
    looks up for a display name without a protocol)."""
    records = b""
    for family, address in ((0, bytes([127, 0, 0, 1])), (256, socket.gethostname().encode())):
        records += struct.pack(">H", family) + counted(address) + \
            counted(str(display).encode()) + counted(MIT.encode()) + counted(data)
    path.write_bytes(records)


@contextlib.contextmanager
def running(tmp_path, args=(), env=None):
    try:
        server = start_server(tmp_path, args=args, env=env)
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    try:
        yield server
    finally:
        stop_server(server)


def policy_root(tmp_path, text):
    """An installation root with the staged one's files and our policy."""
    root = tmp_path / "root"
    root.mkdir()
    staged = pathlib.Path(os.environ["X11ROOT"])
    (root / "Corvane").symlink_to(staged / "Corvane")
    (root / "policy").mkdir()
    (root / "policy" / "test").write_text(text)
    return {"X11ROOT": str(root)}


def connect_with(server, tmp_path, data, monkeypatch):
    auth = tmp_path / f"auth-{time.monotonic_ns()}"
    write_authority(auth, server.display, data)
    monkeypatch.setenv("XAUTHORITY", str(auth))
    return Xlib.display.Display(server.DISPLAY)


def assert_admits_no_longer(server, tmp_path, data, monkeypatch):
    """The data no longer names an untrusted authorization: the connection
    is admitted by host (the server runs without -auth), so as trusted."""
    d = connect_with(server, tmp_path, data, monkeypatch)
    try:
        assert "SECURITY" in d.list_extensions()
    finally:
        d.close()


def generate(display, **values):
    reply = display.security_generate_authorization(MIT, **values)
    return reply.authid, bytes(reply.auth_data_return)


def errors_of(display, call):
    """The errors python3-xlib reports for a request without a reply."""
    caught = []
    call(onerror=lambda error, request: caught.append(error))
    roundtrip(display)
    return caught


@pytest.fixture
def audited(tmp_path, monkeypatch):
    with running(tmp_path, args=("-audit", "4")) as server:
        trusted = Xlib.display.Display(server.DISPLAY)
        authid, data = generate(trusted, timeout=0, trust_level=1)
        untrusted = connect_with(server, tmp_path, data, monkeypatch)
        yield server, trusted, untrusted, authid, data
        for d in (untrusted, trusted):
            with contextlib.suppress(Exception):
                d.close()


def test_version_and_generated_cookies(tmp_path):
    with running(tmp_path) as server:
        d = Xlib.display.Display(server.DISPLAY)
        version = d.security_query_version()
        assert (version.major_version, version.minor_version) == (1, 0)
        first = generate(d, timeout=0)
        second = generate(d, timeout=0)
        assert len(first[1]) == 16 and first[1] != second[1]
        assert first[0] != second[0]
        d.close()


def test_untrusted_client_is_confined(audited):
    server, trusted, untrusted, authid, data = audited
    names = untrusted.list_extensions()
    assert "SECURITY" not in names
    assert "SECURITY" in trusted.list_extensions()
    # The image, saver, power, double-buffer and keyboard extensions are not
    # declared safe: untrusted clients do not see them at all (so they
    # cannot change the keyboard's debugging controls).
    for name in ("XIE", "MIT-SCREEN-SAVER", "DPMS", "DOUBLE-BUFFER", "XKEYBOARD"):
        assert name not in names
        assert not untrusted.query_extension(name)
        assert trusted.query_extension(name).present
    # Input injection is for trusted clients; long requests and free IDs
    # are for every client.
    assert "XTEST" not in names and "XTEST" in trusted.list_extensions()
    assert {"BIG-REQUESTS", "XC-MISC"} <= set(names)

    win = trusted.screen().root.create_window(0, 0, 40, 30, 0, X.CopyFromParent)
    roundtrip(trusted)
    theirs = untrusted.create_resource_object("window", win.id)
    for call in (theirs.map, theirs.destroy):
        errors = errors_of(untrusted, call)
        assert [type(e) for e in errors] == [Xlib.error.BadWindow]
    assert theirs.get_geometry().width == 40
    assert theirs.query_tree().parent.id == trusted.screen().root.id

    root = untrusted.screen().root
    errors = errors_of(untrusted, lambda onerror: root.change_attributes(
        event_mask=X.ButtonPressMask, onerror=onerror))
    assert [type(e) for e in errors] == [Xlib.error.BadWindow]
    errors = errors_of(untrusted, lambda onerror: root.change_attributes(
        event_mask=X.PropertyChangeMask | X.StructureNotifyMask, onerror=onerror))
    assert errors == []
    # Its own windows on the root are allowed.
    mine = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
    mine.map()
    roundtrip(untrusted)

    major = trusted.query_extension("SECURITY").major_opcode
    with pytest.raises(Xlib.error.BadRequest):
        security.QueryVersion(display=untrusted.display, opcode=major, major_version=1,
                              minor_version=0)

    err = server.stderr()
    assert f"attempted request {X_ChangeWindowAttributes} with resource 0x{root.id:x}" in err
    assert f"attempted request {X_MapWindow} with resource 0x{win.id:x}" in err
    assert data.hex() not in err and data.hex().upper() not in err
    assert "Sanitizer" not in err and "runtime error" not in err, err


def test_property_policy(tmp_path, monkeypatch):
    env = policy_root(tmp_path, "version-1\nproperty WM_NAME any ar\n")
    with running(tmp_path, args=("-audit", "4", "-sp", "/policy/test"), env=env) as server:
        trusted = Xlib.display.Display(server.DISPLAY)
        win = trusted.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        win.set_wm_name("trusted window")
        win.change_property(Xatom.WM_ICON_NAME, Xatom.STRING, 8, b"icon")
        roundtrip(trusted)
        _, data = generate(trusted, timeout=0)
        untrusted = connect_with(server, tmp_path, data, monkeypatch)
        theirs = untrusted.create_resource_object("window", win.id)
        assert theirs.get_wm_name() == "trusted window"
        errors = errors_of(untrusted, lambda onerror: theirs.change_property(
            Xatom.WM_NAME, Xatom.STRING, 8, b"mine", onerror=onerror))
        assert [type(e) for e in errors] == [Xlib.error.BadAtom]
        with pytest.raises(Xlib.error.BadAtom):
            theirs.get_full_property(Xatom.WM_ICON_NAME, X.AnyPropertyType)
        err = server.stderr()
        assert f"property WM_NAME (atom 0x{Xatom.WM_NAME:x}) of client" in err
        assert err.count("error\n") >= 1
        line = [l for l in err.splitlines() if "request %d with window" % X_ChangeProperty in l]
        assert line and line[0].endswith("error")
        untrusted.close()
        trusted.close()


def test_unreadable_or_wrong_policy_is_reported(tmp_path):
    env = policy_root(tmp_path, "Version-1\nproperty WM_NAME any ar\n")
    with running(tmp_path, args=("-sp", "/policy/test"), env=env) as server:
        Xlib.display.Display(server.DISPLAY).close()
        assert "/policy/test: invalid security policy file version, ignoring file" in \
            server.stderr()
    with running(tmp_path, args=("-sp", "/policy/missing"), env=env) as server:
        Xlib.display.Display(server.DISPLAY).close()
        assert "error opening security policy file /policy/missing" in server.stderr()


def test_revocation_closes_users_and_tells_selectors(tmp_path, monkeypatch):
    with running(tmp_path) as server:
        trusted = Xlib.display.Display(server.DISPLAY)
        authid, data = generate(trusted, timeout=0, event_mask=1)
        untrusted = connect_with(server, tmp_path, data, monkeypatch)
        roundtrip(untrusted)
        trusted.security_revoke_authorization(authid)
        roundtrip(trusted)
        with pytest.raises(Xlib.error.ConnectionClosedError):
            roundtrip(untrusted)
        event = trusted.next_event()
        base = trusted.query_extension("SECURITY").first_event
        assert event.type == base
        assert_admits_no_longer(server, tmp_path, data, monkeypatch)
        major = trusted.query_extension("SECURITY").major_opcode
        errors = errors_of(trusted, lambda onerror: security.SecurityRevokeAuthorization(
            display=trusted.display, opcode=major, authid=authid, onerror=onerror))
        assert len(errors) == 1 and errors[0].code == \
            trusted.query_extension("SECURITY").first_error
        trusted.close()


def test_timeout_counts_from_the_last_user(tmp_path, monkeypatch):
    with running(tmp_path) as server:
        trusted = Xlib.display.Display(server.DISPLAY)
        _, data = generate(trusted, timeout=1)
        user = connect_with(server, tmp_path, data, monkeypatch)
        time.sleep(1.5)
        roundtrip(user)  # in use: it has not expired
        user.close()
        # Counted again from the disconnect.
        again = connect_with(server, tmp_path, data, monkeypatch)
        again.close()
        time.sleep(1.6)
        roundtrip(trusted)
        assert_admits_no_longer(server, tmp_path, data, monkeypatch)
        trusted.close()


def test_untrusted_get_image_sees_only_its_window(audited):
    """What covers a window is blanked in the image an untrusted client
    reads of it; a trusted one reads the screen as it is."""
    server, trusted, untrusted, authid, data = audited
    screen = untrusted.screen()
    mine = screen.root.create_window(0, 0, 40, 30, 0, screen.root_depth,
                                     background_pixel=0xaa0000)
    mine.map()
    roundtrip(untrusted)
    cover = trusted.screen().root.create_window(20, 10, 40, 30, 0, screen.root_depth,
                                                background_pixel=0x0000bb)
    cover.map()
    roundtrip(trusted)

    def pixels(display):
        window = display.create_resource_object("window", mine.id)
        image = window.get_image(0, 0, 40, 30, X.ZPixmap, 0xffffffff)
        return [struct.unpack_from("<40I", image.data, row * 160) for row in range(30)]

    covered = [[20 <= col and 10 <= row for col in range(40)] for row in range(30)]
    seen = pixels(untrusted)
    assert seen == [tuple(0 if c else 0xaa0000 for c in row) for row in covered]
    assert pixels(trusted) == [tuple(0x0000bb if c else 0xaa0000 for c in row)
                               for row in covered]
