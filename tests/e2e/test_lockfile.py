"""The lock file in $TMP that keeps two servers off one display number."""

import pathlib
import shutil
import subprocess
import tempfile

import pytest

import conftest
from conftest import run_server, start_server, stop_process

# Their servers print only what these tests look for, which the accelerated
# screen's start-up line would join.
pytestmark = pytest.mark.memory_screen

CANNOT_SERVE = "Xcorvane: this build cannot serve clients yet\n"


def lock_path(tmp_dir, display):
    return tmp_dir / f"cvn_{display}.lck"


def pid_record(pid):
    return b"%10d\n" % pid


def already_active(tmp_dir, display):
    return ("\nFatal server error:\n"
            f"Server is already active for display {display}\n"
            f"\tIf this server is no longer running, remove {lock_path(tmp_dir, display)}\n"
            "\tand start again.\n\n")


@pytest.fixture
def server_tmp(tmp_path):
    """The server's TMP, apart from the directory holding its stderr."""
    d = tmp_path / "tmp"
    d.mkdir()
    return d


@pytest.fixture
def display():
    """A display number reserved for the test."""
    r = conftest.reserve_display()
    yield r
    r.release()


@pytest.fixture
def live_pid():
    """The pid of a process that is alive for the whole test."""
    child = subprocess.Popen(["sleep", "60"])
    yield child.pid
    child.kill()
    child.wait()


@pytest.fixture
def dead_pid():
    """The pid of a process that has ended and been reaped."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def serve(tmp_path, server_tmp, display, args=()):
    """Starts the server on the reserved display with TMP=server_tmp."""
    return start_server(tmp_path, [*args], server_tmp=server_tmp, reservation=display)


def stop(server):
    """SIGTERM ends a serving server with status 0."""
    assert server.proc.poll() is None, server.stderr()
    # The display stays held until the fixture's end, for runs that follow.
    status = stop_process(server.proc)
    assert status == 0, server.stderr()
    assert server.messages() == ""


def files(directory):
    return sorted(p.name for p in directory.iterdir())


def test_live_lock_stops_the_server(tmp_path, server_tmp, live_pid, display):
    record = pid_record(live_pid)
    lock_path(server_tmp, display.number).write_bytes(record)
    run = run_server([f":{display.number}"], server_tmp)
    assert run.status == 1
    assert run.stderr.startswith(already_active(server_tmp, display.number))
    assert CANNOT_SERVE not in run.stderr
    # The other server's lock stays as it was; our temporary file is gone.
    assert lock_path(server_tmp, display.number).read_bytes() == record
    assert files(server_tmp) == [f"cvn_{display.number}.lck"]


def test_live_lock_on_the_default_display(tmp_path, server_tmp, live_pid):
    # No display argument means display 0; hold it so that, should the lock be
    # ignored, no other run meets the server there.
    try:
        zero = conftest.reserve_display([0])
    except RuntimeError:
        pytest.skip("display 0 is in use on this host")
    try:
        lock_path(server_tmp, 0).write_bytes(pid_record(live_pid))
        run = run_server([], server_tmp)
    finally:
        zero.release()
    assert run.status == 1
    assert run.stderr.startswith(already_active(server_tmp, "0"))
    assert files(server_tmp) == ["cvn_0.lck"]


def test_lock_of_another_users_process_counts_as_live(server_tmp, display):
    # pid 1 always exists; whether signalling it is permitted or not, it
    # must be taken for a running server.
    lock_path(server_tmp, display.number).write_bytes(pid_record(1))
    run = run_server([f":{display.number}"], server_tmp)
    assert run.status == 1
    assert run.stderr.startswith(already_active(server_tmp, display.number))
    assert lock_path(server_tmp, display.number).read_bytes() == pid_record(1)


def test_running_server_holds_its_lock_and_removes_it_at_exit(tmp_path, server_tmp, display):
    server = serve(tmp_path, server_tmp, display)
    assert files(server_tmp) == [f"cvn_{display.number}.lck"]
    assert lock_path(server_tmp, display.number).read_bytes() == pid_record(server.proc.pid)
    stop(server)
    assert files(server_tmp) == []


def test_second_server_on_a_held_display_is_refused(tmp_path, server_tmp, display):
    server = serve(tmp_path, server_tmp, display)
    try:
        run = run_server([f":{display.number}"], server_tmp)
        assert run.status == 1
        assert run.stderr.startswith(already_active(server_tmp, display.number))
        assert lock_path(server_tmp, display.number).read_bytes() == pid_record(server.proc.pid)
    finally:
        stop(server)
    assert files(server_tmp) == []


@pytest.mark.parametrize("content", [
    "dead", b"", b"4\n", b"   1234567", b"%9d\n" % 1,
    # 0 and negative numbers would address process groups, not a server.
    b"%10d\n" % 0, b"%10d\n" % -1, b"not a pid!\n",
])
def test_stale_or_unreadable_lock_is_replaced_and_removed_at_exit(
        tmp_path, server_tmp, display, dead_pid, content):
    if content == "dead":
        content = pid_record(dead_pid)
    lock_path(server_tmp, display.number).write_bytes(content)
    server = serve(tmp_path, server_tmp, display)
    assert lock_path(server_tmp, display.number).read_bytes() == pid_record(server.proc.pid)
    stop(server)
    assert files(server_tmp) == []


def test_lock_for_another_display_is_not_ours(tmp_path, server_tmp, display, live_pid):
    other = display.number + 1
    lock_path(server_tmp, other).write_bytes(pid_record(live_pid))
    server = serve(tmp_path, server_tmp, display)
    stop(server)
    assert files(server_tmp) == [f"cvn_{other}.lck"]


def test_nolock_creates_no_lock_file(tmp_path, server_tmp, display):
    server = serve(tmp_path, server_tmp, display, ["-nolock"])
    assert files(server_tmp) == []
    stop(server)
    assert files(server_tmp) == []


def test_nolock_ignores_and_keeps_a_live_lock(tmp_path, server_tmp, display, live_pid):
    lock_path(server_tmp, display.number).write_bytes(pid_record(live_pid))
    server = serve(tmp_path, server_tmp, display, ["-nolock"])
    stop(server)
    assert lock_path(server_tmp, display.number).read_bytes() == pid_record(live_pid)


def test_tmp_unset_takes_tmpdir(tmp_path, display):
    # As a POSIX program would: the lock goes to TMPDIR (short, as the named
    # pipes under it must be).
    tmpdir = pathlib.Path(tempfile.mkdtemp(prefix="xc"))
    try:
        server = start_server(tmp_path, server_tmp=None, env={"TMPDIR": str(tmpdir)},
                              reservation=display)
        assert lock_path(tmpdir, display.number).read_bytes() == pid_record(server.proc.pid)
        stop(server)
        assert not lock_path(tmpdir, display.number).exists()
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)


def test_tmp_and_tmpdir_unset_take_tmp(tmp_path, display):
    tmp = pathlib.Path("/tmp")
    server = start_server(tmp_path, server_tmp=None, env={"TMPDIR": None}, reservation=display)
    try:
        assert lock_path(tmp, display.number).read_bytes() == pid_record(server.proc.pid)
    finally:
        stop(server)
    assert not lock_path(tmp, display.number).exists()


def test_tmp_unset_with_nolock(tmp_path, display):
    server = start_server(tmp_path, ["-nolock"], server_tmp=None, reservation=display)
    stop(server)


def test_lock_path_length_limit(tmp_path, display):
    # Directory + display + 11 may not exceed 260 bytes: a TMP exactly that
    # long still serves, one byte more is refused.
    room = 260 - 11 - len(str(display.number)) - len(str(tmp_path)) - 1
    assert room > 10
    fits = tmp_path / ("d" * (room // 2)) / ("e" * (room - room // 2 - 1))
    fits.mkdir(parents=True)
    assert len(str(fits)) + len(str(display.number)) + 11 == 260
    server = start_server(tmp_path, server_tmp=fits, reservation=display)
    assert files(fits) == [f"cvn_{display.number}.lck"]
    stop(server)
    assert files(fits) == []

    too_long = fits.with_name(fits.name + "e")
    too_long.mkdir()
    run = run_server([f":{display.number}"], too_long)
    assert run.status == 1
    assert run.stderr.startswith(
        f"\nFatal server error:\nDisplay name `{display.number}' is too long\n\n")
    assert files(too_long) == []


def test_unremovable_lock_gives_up(server_tmp, display):
    # A directory in the lock file's place can be neither read as a lock
    # nor deleted: after its attempts the server says so.
    lock_path(server_tmp, display.number).mkdir()
    run = run_server([f":{display.number}"], server_tmp)
    assert run.status == 1
    assert run.stderr.startswith(
        "\nFatal server error:\nCould not create server lock file: "
        f"{lock_path(server_tmp, display.number)}\n\n")
    assert files(server_tmp) == [f"cvn_{display.number}.lck"]
    assert lock_path(server_tmp, display.number).is_dir()
