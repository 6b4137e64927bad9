"""XC-APPGROUP: groups made by a trusted client, joined by clients that
connect with a generated authorization naming the group, through
python3-xlib's request builder."""


import socket
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X, Xatom
from Xlib.protocol import rq

from conftest import resident_kb, roundtrip
from test_security import connect_with, errors_of, generate, running

NOT_GIVEN = 0xFFFFFFFF


class QueryVersion(rq.ReplyRequest):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(0), rq.RequestLength(),
                         rq.Card16("client_major"), rq.Card16("client_minor"))
    _reply = rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                       rq.ReplyLength(), rq.Card16("server_major"), rq.Card16("server_minor"),
                       rq.Pad(20))


class Create(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(1), rq.RequestLength(),
                         rq.Card32("app_group"),
                         rq.ValueList("attrs", 4, 0,
                                      rq.Bool("single_screen"),
                                      rq.Window("default_root"),
                                      rq.Card32("root_visual"),
                                      rq.Colormap("default_colormap"),
                                      rq.Card32("black_pixel"),
                                      rq.Card32("white_pixel"),
                                      rq.Bool("app_group_leader")))


class Destroy(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(2), rq.RequestLength(),
                         rq.Card32("app_group"))


class GetAttr(rq.ReplyRequest):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(3), rq.RequestLength(),
                         rq.Card32("app_group"))
    _reply = rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                       rq.ReplyLength(), rq.Card32("default_root"), rq.Card32("root_visual"),
                       rq.Card32("default_colormap"), rq.Card32("black_pixel"),
                       rq.Card32("white_pixel"), rq.Card8("single_screen"),
                       rq.Card8("app_group_leader"), rq.Pad(2))


class Query(rq.ReplyRequest):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(4), rq.RequestLength(),
                         rq.Card32("resource"))
    _reply = rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                       rq.ReplyLength(), rq.Card32("app_group"), rq.Pad(20))


class CreateAssoc(rq.Request):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(5), rq.RequestLength(),
                         rq.Window("window"), rq.Card16("window_type"),
                         rq.Card16("system_window_len"))


def opcode(d):
    return d.query_extension("XC-APPGROUP").major_opcode


def create_errors(d, gid, **attrs):
    return errors_of(d, lambda onerror: Create(display=d.display, opcode=opcode(d),
                                               app_group=gid, attrs=attrs, onerror=onerror))


def make_group(d, **attrs):
    gid = d.display.allocate_resource_id()
    assert create_errors(d, gid, default_root=d.screen().root.id, **attrs) == []
    return gid


def get_attr(d, gid):
    return GetAttr(display=d.display, opcode=opcode(d), app_group=gid)


def query(d, resource):
    return Query(display=d.display, opcode=opcode(d), resource=resource).app_group


def destroy(d, gid):
    Destroy(display=d.display, opcode=opcode(d), app_group=gid)
    roundtrip(d)


def join(server, tmp_path, monkeypatch, creator, gid, trust_level=1):
    """A client connected with a new authorization naming the group."""
    _, data = generate(creator, timeout=0, trust_level=trust_level, group=gid)
    return connect_with(server, tmp_path, data, monkeypatch)


def is_closed(d):
    try:
        roundtrip(d)
    except Xlib.error.ConnectionClosedError:
        return True
    return False


def closed_soon(d, timeout=5):
    """Another connection's end is seen by the server when it next reads
    that connection, which may come after this one's round trip."""
    deadline = time.monotonic() + timeout
    while not is_closed(d):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def test_requests_and_their_checks(tmp_path):
    with running(tmp_path, args=("-bpp", "8")) as server:
        d = Xlib.display.Display(server.DISPLAY)
        version = QueryVersion(display=d.display, opcode=opcode(d), client_major=1,
                               client_minor=0)
        assert (version.server_major, version.server_minor) == (1, 0)

        screen = d.screen()
        other = next(v.visual_id for depth in screen.allowed_depths for v in depth.visuals
                     if v.visual_id != screen.root_visual)
        theirs = screen.root.create_colormap(other, X.AllocNone)
        cases = [
            ({}, Xlib.error.BadWindow),
            ({"default_root": screen.root.id, "root_visual": 0x7777}, Xlib.error.BadMatch),
            ({"default_root": screen.root.id, "default_colormap": theirs.id},
             Xlib.error.BadMatch),
            ({"default_root": screen.root.id, "default_colormap": d.display.allocate_resource_id()},
             Xlib.error.BadColor),
        ]
        for attrs, error in cases:
            errors = create_errors(d, d.display.allocate_resource_id(), **attrs)
            assert [type(e) for e in errors] == [error], attrs

        gid = make_group(d, app_group_leader=True)
        attr = get_attr(d, gid)
        assert (attr.default_root, attr.app_group_leader) == (screen.root.id, 1)
        assert (attr.black_pixel, attr.white_pixel) == (NOT_GIVEN, NOT_GIVEN)
        # With the other visual as the root visual, its colormap fits.
        fitting = make_group(d, root_visual=other, default_colormap=theirs.id, black_pixel=3)
        attr = get_attr(d, fitting)
        assert (attr.root_visual, attr.default_colormap, attr.black_pixel,
                attr.app_group_leader) == (other, theirs.id, 3, 0)

        errors = errors_of(d, lambda onerror: CreateAssoc(
            display=d.display, opcode=opcode(d), window=screen.root.id, window_type=1,
            system_window_len=0, onerror=onerror))
        assert [type(e) for e in errors] == [Xlib.error.BadMatch]
        base = d.query_extension("XC-APPGROUP").first_error
        errors = errors_of(d, lambda onerror: Destroy(
            display=d.display, opcode=opcode(d), app_group=d.display.allocate_resource_id(),
            onerror=onerror))
        assert [e.code for e in errors] == [base]
        d.close()


def test_members_see_the_groups_screen(tmp_path, monkeypatch):
    with running(tmp_path) as server:
        creator = Xlib.display.Display(server.DISPLAY)
        screen = creator.screen()
        cmap = screen.root.create_colormap(screen.root_visual, X.AllocNone)
        other = screen.root.create_colormap(screen.root_visual, X.AllocNone)
        gid = make_group(creator, single_screen=True, default_colormap=cmap.id)
        member = join(server, tmp_path, monkeypatch, creator, gid)

        info = member.display.info
        assert len(info.roots) == 1
        root = info.roots[0]
        assert (root.default_colormap.id, root.white_pixel, root.black_pixel) == \
            (cmap.id, NOT_GIVEN, NOT_GIVEN)
        assert root.root_visual == screen.root_visual
        # One screen: the group's block is as long as the server's.
        assert info.additional_length == creator.display.info.additional_length

        # The untrusted member may use the group's colormap, not another.
        theirs = member.create_resource_object("colormap", cmap.id)
        assert theirs.alloc_color(0xffff, 0, 0).pixel is not None
        with pytest.raises(Xlib.error.BadColor):
            member.create_resource_object("colormap", other.id).alloc_color(0, 0, 0)

        win = member.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        roundtrip(member)
        assert query(creator, win.id) == gid
        alone = screen.root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        roundtrip(creator)
        for resource in (alone.id, 0x7fe00001, gid):
            with pytest.raises(Xlib.error.BadMatch):
                query(creator, resource)
        member.close()
        creator.close()


def test_destroy_closes_the_members_only_of_a_group_with_a_leader(tmp_path, monkeypatch):
    with running(tmp_path) as server:
        creator = Xlib.display.Display(server.DISPLAY)
        led = make_group(creator, app_group_leader=True)
        leaderless = make_group(creator)
        led_members = [join(server, tmp_path, monkeypatch, creator, led) for _ in range(3)]
        others = [join(server, tmp_path, monkeypatch, creator, leaderless, trust_level=0)
                  for _ in range(2)]
        for d in led_members + others:
            roundtrip(d)
        destroy(creator, leaderless)
        assert not any(is_closed(d) for d in others)
        destroy(creator, led)
        assert all(is_closed(d) for d in led_members)
        assert not any(is_closed(d) for d in others)
        with pytest.raises(Xlib.error.XError):
            get_attr(creator, led)
        for d in others:
            d.close()
        creator.close()


def test_the_creators_disconnect_frees_its_groups(tmp_path, monkeypatch):
    with running(tmp_path) as server:
        creator = Xlib.display.Display(server.DISPLAY)
        witness = Xlib.display.Display(server.DISPLAY)
        gid = make_group(creator, app_group_leader=True)
        _, data = generate(creator, timeout=0, trust_level=0, group=gid)
        member = connect_with(server, tmp_path, data, monkeypatch)
        creator.close()
        assert closed_soon(member)
        # The authorization outlives the group: its next user is ungrouped.
        late = connect_with(server, tmp_path, data, monkeypatch)
        win = late.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        roundtrip(late)
        with pytest.raises(Xlib.error.BadMatch):
            query(witness, win.id)
        late.close()
        witness.close()


def one_generation(server, tmp_path, monkeypatch):
    """A creator that keeps its resources makes a group with a leader and
    its own block, a member joins, and both leave: the server resets with
    the group alive."""
    monkeypatch.delenv("XAUTHORITY", raising=False)
    creator = Xlib.display.Display(server.DISPLAY)
    # The first client of a fresh generation.
    assert creator.display.info.resource_id_base == 1 << 22
    creator.set_close_down_mode(X.RetainPermanent)
    gid = make_group(creator, app_group_leader=True, single_screen=True)
    win = creator.screen().root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
    win.set_selection_owner(Xatom.PRIMARY, X.CurrentTime)
    member = join(server, tmp_path, monkeypatch, creator, gid, trust_level=0)
    roundtrip(member)
    creator.close()
    # Its selection goes once the server has seen it leave.
    while member.get_selection_owner(Xatom.PRIMARY) != X.NONE:
        time.sleep(0.01)
    # The server closes the last client's connection, then resets before
    # it accepts the next one.
    sock = member.display.socket
    sock.shutdown(socket.SHUT_WR)
    sock.settimeout(30)
    while sock.recv(4096):
        pass
    sock.close()


def test_resets_with_live_groups_leave_memory_flat(tmp_path, monkeypatch):
    env = {"ASAN_OPTIONS": "quarantine_size_mb=0:detect_leaks=0"}
    with running(tmp_path, env=env) as server:
        rss = []
        for _ in range(100):
            one_generation(server, tmp_path, monkeypatch)
            rss.append(resident_kb(server.proc.pid))
        assert server.proc.poll() is None, server.stderr()
        # The allocator's own swings of a few megabytes come and go; what a
        # generation leaves behind stays, so the late low stays above the
        # early high.
        early, late = max(rss[10:20]), min(rss[90:])
        assert late - early < 2048, rss
        err = server.stderr()
        assert "Sanitizer" not in err and "runtime error" not in err, err
