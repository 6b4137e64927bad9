"""The lock file in $TMP that keeps two servers off one display number."""

import subprocess

import pytest

from conftest import run_server

CANNOT_SERVE = "Xcorvane: this build cannot serve clients yet\n"


def lock_path(tmp_path, display):
    return tmp_path / f"cvn_{display}.lck"


def pid_record(pid):
    return b"%10d\n" % pid


def already_active(tmp_path, display):
    return ("\nFatal server error:\n"
            f"Server is already active for display {display}\n"
            f"\tIf this server is no longer running, remove {lock_path(tmp_path, display)}\n"
            "\tand start again.\n\n")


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


@pytest.mark.parametrize("display", ["5", "0", "17"])
def test_live_lock_stops_the_server(tmp_path, live_pid, display):
    record = pid_record(live_pid)
    lock_path(tmp_path, display).write_bytes(record)
    args = [] if display == "0" else [f":{display}"]  # 0 is the default
    run = run_server(args, tmp_path)
    assert run.status == 1
    assert run.stderr.startswith(already_active(tmp_path, display))
    assert CANNOT_SERVE not in run.stderr
    # The other server's lock stays as it was; our temporary file is gone.
    assert lock_path(tmp_path, display).read_bytes() == record
    assert sorted(p.name for p in tmp_path.iterdir()) == [f"cvn_{display}.lck"]


def test_lock_of_another_users_process_counts_as_live(tmp_path):
    # pid 1 always exists; whether signalling it is permitted or not, it
    # must be taken for a running server.
    lock_path(tmp_path, 5).write_bytes(pid_record(1))
    run = run_server([":5"], tmp_path)
    assert run.status == 1
    assert run.stderr.startswith(already_active(tmp_path, 5))
    assert lock_path(tmp_path, 5).read_bytes() == pid_record(1)


def test_stale_lock_is_replaced_and_removed_at_exit(tmp_path, dead_pid):
    lock_path(tmp_path, 5).write_bytes(pid_record(dead_pid))
    run = run_server([":5"], tmp_path)
    assert run.status == 2
    assert run.stderr == CANNOT_SERVE
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("content", [b"", b"4\n", b"   1234567", b"%9d\n" % 1])
def test_short_lock_is_removed(tmp_path, content):
    assert len(content) < 11
    lock_path(tmp_path, 5).write_bytes(content)
    run = run_server([":5"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("content", [b"%10d\n" % 0, b"%10d\n" % -1, b"not a pid!\n"])
def test_lock_naming_no_process_is_stale(tmp_path, content):
    # 0 and negative numbers would address process groups, not a server.
    lock_path(tmp_path, 5).write_bytes(content)
    run = run_server([":5"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert list(tmp_path.iterdir()) == []


def test_lock_for_another_display_is_not_ours(tmp_path, live_pid):
    lock_path(tmp_path, 6).write_bytes(pid_record(live_pid))
    run = run_server([":5"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cvn_6.lck"]


def test_no_lock_file_is_left_after_a_normal_run(tmp_path):
    run = run_server([":5"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert list(tmp_path.iterdir()) == []


def test_nolock_creates_no_lock_file(tmp_path):
    run = run_server([":5", "-nolock"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert list(tmp_path.iterdir()) == []


def test_nolock_ignores_and_keeps_a_live_lock(tmp_path, live_pid):
    lock_path(tmp_path, 5).write_bytes(pid_record(live_pid))
    run = run_server([":5", "-nolock"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert lock_path(tmp_path, 5).read_bytes() == pid_record(live_pid)


def test_tmp_unset(tmp_path):
    run = run_server([":5"], None)
    assert run.status == 1
    assert run.stderr.startswith("\nFatal server error:\nNo TMP dir found\n\n")
    assert CANNOT_SERVE not in run.stderr


def test_tmp_unset_with_nolock(tmp_path):
    run = run_server([":5", "-nolock"], None)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)


def test_display_name_too_long_for_the_lock_path(tmp_path):
    # Directory + display + 11 may not exceed 260 bytes.
    fits = "9" * (260 - 11 - len(str(tmp_path)))
    run = run_server([f":{fits}"], tmp_path)
    assert (run.status, run.stderr) == (2, CANNOT_SERVE)
    assert list(tmp_path.iterdir()) == []

    too_long = fits + "9"
    run = run_server([f":{too_long}"], tmp_path)
    assert run.status == 1
    assert run.stderr.startswith(
        f"\nFatal server error:\nDisplay name `{too_long}' is too long\n\n")
    assert list(tmp_path.iterdir()) == []


def test_unremovable_lock_gives_up(tmp_path):
    # A directory in the lock file's place can be neither read as a lock
    # nor deleted: after its attempts the server says so.
    lock_path(tmp_path, 5).mkdir()
    run = run_server([":5"], tmp_path)
    assert run.status == 1
    assert run.stderr.startswith(
        f"\nFatal server error:\nCould not create server lock file: {lock_path(tmp_path, 5)}\n\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cvn_5.lck"]
    assert lock_path(tmp_path, 5).is_dir()
