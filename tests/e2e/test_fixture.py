"""The helpers that start servers for the other tests."""

import socket
import subprocess
import time

import pytest
import Xlib.display

import conftest
from conftest import ServerStartError, start_server, stop_process


def test_xserver_fixture_gives_a_server_xlib_connects_to(xserver):
    d = Xlib.display.Display(xserver.DISPLAY)
    try:
        assert d.screen().root.id != 0
        d.list_extensions()  # a round trip
    finally:
        d.close()
    assert xserver.proc.poll() is None


def test_server_messages_include_its_displays_log(xserver):
    # Once the server maps video memory its messages go to its display's log
    # in its TMP.
    log = xserver.boot_log()
    assert log == xserver.tmp_dir / f"cvn_{xserver.display}.log"
    log.write_text("cvn-OS/2: cvnMapVidMem succeeded\n")
    assert xserver.stderr().endswith("cvn-OS/2: cvnMapVidMem succeeded\n")


def test_server_that_exits_before_listening_is_reported_clearly(tmp_path):
    # start_server, which the xserver fixture uses, says why with the
    # server's own words.
    with pytest.raises(ServerStartError) as failure:
        start_server(tmp_path, ["+bc"])
    assert failure.value.proc.returncode == 1
    message = str(failure.value)
    assert "exited with status 1 before listening on port" in message
    assert "Unrecognized option: +bc\n" in message


def test_waiting_for_the_listener_does_not_connect(tmp_path):
    # With -terminate a server ends after its last client leaves: a probe
    # that completed a set-up would end it before the test sees it.
    server = start_server(tmp_path, ["-terminate"])
    try:
        time.sleep(0.3)
        assert server.proc.poll() is None
    finally:
        assert conftest.stop_server(server) == 0


def test_failed_start_releases_its_display(tmp_path, monkeypatch):
    numbers = []
    real = conftest.reserve_display

    def spy(*args, **kwargs):
        r = real(*args, **kwargs)
        numbers.append(r.number)
        return r

    monkeypatch.setattr(conftest, "reserve_display", spy)
    for _ in range(2):
        with pytest.raises(ServerStartError):
            start_server(tmp_path, ["+bc"])
    # The first number was free again for the second start.
    assert numbers[0] == numbers[1]


def test_reservations_are_exclusive():
    held = conftest.reserve_display(range(600, 650))
    try:
        with pytest.raises(RuntimeError, match="no free display number"):
            conftest.reserve_display([held.number])
    finally:
        held.release()
    again = conftest.reserve_display([held.number])
    assert again.number == held.number
    again.release()


def test_reservation_skips_a_busy_port():
    # Other suites running in parallel may take a port between the release
    # and the bind: try further numbers until one is ours.
    for _ in range(20):
        free = conftest.reserve_display(range(650, 700))
        free.release()
        with socket.socket() as busy:
            # Connections of earlier tests may linger in TIME_WAIT on the port.
            busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                busy.bind(("127.0.0.1", conftest.TCP_BASE_PORT + free.number))
            except OSError:
                continue
            busy.listen(1)
            with pytest.raises(RuntimeError, match="no free display number"):
                conftest.reserve_display([free.number])
            return
    pytest.fail("no display port could be taken for the test")


def test_stop_process_escalates_to_sigkill():
    proc = subprocess.Popen(["sh", "-c", "trap '' TERM; echo ready; sleep 60"],
                            stdout=subprocess.PIPE)
    assert proc.stdout.readline() == b"ready\n"
    status = stop_process(proc, timeout=0.5)
    proc.stdout.close()
    assert status == -9


def test_stop_process_on_an_ended_process():
    proc = subprocess.Popen(["true"])
    proc.wait()
    assert stop_process(proc) == 0


STAND_IN = """#!/usr/bin/python3
import socket, sys, time
display = int(sys.argv[1][1:])
mode = sys.argv[-1] if len(sys.argv) > 2 else "listen"
if mode == "silent":
    time.sleep(60)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 6000 + display))
s.listen(5)
sys.stderr.write("listening\\n")
sys.stderr.flush()
while True:
    c, _ = s.accept()
    c.close()
"""


@pytest.fixture
def stand_in(tmp_path, monkeypatch):
    """A program that listens the way the server will, in its place."""
    script = tmp_path / "stand-in"
    script.write_text(STAND_IN)
    script.chmod(0o755)
    monkeypatch.setenv("XCORVANE", str(script))
    return script


def test_start_server_waits_for_listening_and_stops_it(tmp_path, stand_in):
    server = start_server(tmp_path)
    try:
        assert server.name == f":{server.display}"
        assert server.DISPLAY == f"127.0.0.1:{server.display}"
        assert server.port == 6000 + server.display
        assert server.proc.poll() is None
        with socket.create_connection(("127.0.0.1", server.port), timeout=2):
            pass
        assert "listening" in server.stderr()
    finally:
        status = conftest.stop_server(server)
    assert status == -15
    assert conftest.port_is_free(server.port)


def test_start_server_gives_up_on_a_server_that_never_listens(tmp_path, stand_in):
    with pytest.raises(ServerStartError, match="did not listen on port") as failure:
        start_server(tmp_path, args=["silent"], listen_timeout=0.5)
    assert failure.value.proc.returncode == -15
