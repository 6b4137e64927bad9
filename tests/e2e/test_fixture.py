"""The helpers that start servers for the other tests."""

import socket
import subprocess

import pytest

import conftest
from conftest import ServerStartError, start_server, stop_process


def test_server_that_cannot_serve_fails_to_start_clearly(tmp_path):
    # The server does not listen yet: start_server, which the xserver
    # fixture uses, must say so with the server's own words. Once the
    # server serves, this test fails and gives way to one using xserver.
    with pytest.raises(ServerStartError) as failure:
        start_server(tmp_path)
    message = str(failure.value)
    assert "exited with status 2 before listening on port" in message
    assert "Xcorvane: this build cannot serve clients yet" in message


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
            start_server(tmp_path)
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
    free = conftest.reserve_display(range(650, 700))
    free.release()
    with socket.socket() as busy:
        busy.bind(("127.0.0.1", conftest.TCP_BASE_PORT + free.number))
        busy.listen(1)
        with pytest.raises(RuntimeError, match="no free display number"):
            conftest.reserve_display([free.number])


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
