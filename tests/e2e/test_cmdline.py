"""The command line: usage text, unknown options, display names, options
that need a value."""

import subprocess
import time

import pytest

from conftest import (_listens, messages, reserve_display, run_refused, run_server, server_binary,
                      server_env, start_server, stop_cleanly, stop_process)
from usage import CORE_OPTIONS, CORE_TEXT, HEADER, USAGE_TEXT

# Their servers print only what these tests look for, which the accelerated
# screen's start-up line would join.
pytestmark = pytest.mark.memory_screen

# The message of builds that could not serve yet: never printed again.
CANNOT_SERVE = "Xcorvane: this build cannot serve clients yet\n"


def serves(tmp_path, args, until=None):
    """Starts the server with args after a reserved display, returns its
    stderr once it listens (and, given until, once that text is there:
    extensions speak after the sockets are made), and stops it cleanly."""
    server = start_server(tmp_path, args)
    try:
        stderr = server.stderr()
        deadline = time.monotonic() + 10
        while until and until not in stderr and time.monotonic() < deadline:
            time.sleep(0.02)
            stderr = server.stderr()
    finally:
        stop_cleanly(server, lock="-nolock" not in args)
    return messages(stderr)


def test_help_prints_usage_and_exits_0(tmp_path):
    run = run_server(["-help"], tmp_path)
    assert run.status == 0
    assert run.stdout == ""
    # Later subsystems append their own lines after the core ones.
    assert run.stderr.startswith(USAGE_TEXT)
    assert run.stderr.count(HEADER) == 1
    assert CANNOT_SERVE not in run.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("line", [
    "use: X [:<display>] [option]\n",
    "-a #                   mouse acceleration (pixels)\n",
    "bc                     enable bug compatibility\n",
    "-deferglyphs [none|all|16] defer loading of [no|all|16-bit] glyphs\n",
    "-nolisten string       don't listen on protocol\n",
    "-p #                   screen-saver pattern duration (minutes)\n",
    "r                      turns on auto-repeat \n",
    "ttyxx                  server started from init on /dev/ttyxx\n",
    "-x string              loads named extension at init time \n",
])
def test_help_lines_exactly(tmp_path, line):
    lines = run_server(["-help"], tmp_path).stderr.splitlines(keepends=True)
    assert line in lines


def test_help_core_lines_in_order(tmp_path):
    lines = run_server(["-help"], tmp_path).stderr.splitlines(keepends=True)
    assert len(lines) >= 1 + len(CORE_OPTIONS)
    for line, (option, description) in zip(lines[1:], CORE_OPTIONS):
        assert line.startswith(option + " ")
        assert line.endswith(description + "\n")
        assert line[23:] == description + "\n" or len(option) >= 23


@pytest.mark.parametrize("option", ["+bc", "+v", "BC", "-nosuch", "-helpx", "-", "nolock", "-Ix"])
def test_unknown_option(tmp_path, option):
    run, _ = run_refused(["-nolock", option], tmp_path)
    assert run.status == 1
    assert run.stderr.startswith(f"Unrecognized option: {option}\n" + CORE_TEXT)
    assert CANNOT_SERVE not in run.stderr


@pytest.mark.parametrize("argument,name", [
    (":/x", "/x"), (":.x", ".x"), (":-x", "-x"), (":", ""), (":1/2", "1/2"), (":..", ".."),
])
def test_bad_display_name(tmp_path, argument, name):
    run = run_server([argument], tmp_path)
    assert run.status == 1
    assert run.stderr.startswith(f"Bad display name: {name}\n" + CORE_TEXT)
    assert CANNOT_SERVE not in run.stderr
    # Refused before any lock is taken.
    assert list(tmp_path.iterdir()) == []


def test_first_failure_ends_parsing(tmp_path):
    run = run_server(["+bc", "-help"], tmp_path)
    assert run.status == 1
    assert run.stderr.startswith("Unrecognized option: +bc\n")
    run = run_server(["-help", "+bc"], tmp_path)
    assert run.status == 0
    assert "Unrecognized" not in run.stderr


@pytest.mark.parametrize("option", [
    "-s", "-a", "-audit", "-auth", "c", "-cc", "-co", "-deferglyphs", "-dpi", "-f", "-fc", "-fn",
    "-fp", "-nolisten", "-p", "-t", "-to", "-x",
])
def test_missing_value_prints_usage_and_goes_on(tmp_path, option):
    assert serves(tmp_path, ["-nolock", option]) == USAGE_TEXT


def test_accepted_options_start_the_server(tmp_path):
    args = ["-a", "3", "-ac", "-audit", "2", "bc", "-bs", "-c", "c", "40",
            "-cc", "4", "-co", "/Corvane/lib/X11/rgb", "-core", "-dpi", "100", "dpms", "-dpms",
            "-deferglyphs", "16", "-f", "20", "-fc", "cursor", "-fn", "fixed",
            "-logo", "nologo", "-p", "5", "-pn", "-nopn", "r", "-r", "-s", "5",
            "-sp", "/no/policy", "-su", "-t", "8", "-terminate", "-to", "30", "-tst", "v", "-v", "-wm", "-x", "SHAPE",
            "ttyS0", "tty"]
    # The one policy file named is not there.
    message = "error opening security policy file /no/policy\n"
    assert serves(tmp_path, args, until=message) == message


def test_nolisten_tcp_leaves_the_local_pipe(tmp_path):
    # Local clients still reach the server over its named pipe: it serves on
    # without a TCP port.  (With no transport at all it stops: the wire
    # tests' second server shows the message.)
    reservation = reserve_display()
    proc = subprocess.Popen(
        [server_binary(), f":{reservation.number}", "-nolock", "-nolisten", "tcp"],
        env=server_env(tmp_path), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE)
    try:
        time.sleep(1.5)
        assert proc.poll() is None
        assert not _listens(6000 + reservation.number)
    finally:
        assert stop_process(proc) == 0
        reservation.release()


def test_nolisten_unknown_transport_is_fatal(tmp_path):
    run, _ = run_refused(["-nolock", "-nolisten", "nosuch"], tmp_path)
    assert run.status == 1
    assert "\nFatal server error:\nFailed to disable listen for nosuch\n" in run.stderr


def test_dash_capital_i_ignores_the_rest(tmp_path):
    assert serves(tmp_path, ["-nolock", "-I", "+bc", ":/x", "-help"]) == ""


@pytest.mark.parametrize("mode", ["none", "all", "16"])
def test_deferglyphs_modes(tmp_path, mode):
    assert serves(tmp_path, ["-nolock", "-deferglyphs", mode]) == ""


@pytest.mark.parametrize("mode", ["8", "None", "", "16x"])
def test_deferglyphs_unknown_mode_prints_usage_and_uses_the_word(tmp_path, mode):
    # The mode word is taken even when refused: it is not seen as an option.
    assert serves(tmp_path, ["-nolock", "-deferglyphs", mode]) == USAGE_TEXT
