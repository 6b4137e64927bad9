"""The simulated console: what opening it logs and refuses, what the tool
sees through the control socket, later generations, the OS/2 option, and
command-line file names that keep their meaning once the server has changed
to its installation root."""

import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import time

import pytest
import Xlib.display

import conftest
from conftest import run_refused, run_server, start_server, stop_cleanly
from test_access import COOKIE, COOKIE_NAME, open_raw, write_authority

MISSING_ROOT = "The environment variable X11ROOT is not set! The xserver is aborting.\n"
OPENED = [
    "cvn-OS/2: Console opened",
    "cvn-OS/2: Keyboard opened",
    "cvn-OS/2: Started Vio thread, Tid=",
    "cvn-OS/2: Started hard error Vio mode monitor thread, Tid=",
    "cvn-OS/2: Started Kbd monitor thread, Tid=",
    "cvn-OS/2: Started Kbd bit-bucket thread, Tid=",
]


def console_tool():
    tool = os.environ.get("XCCONSOLE")
    if not tool or not os.access(tool, os.X_OK):
        pytest.fail("XCCONSOLE must name the console tool", pytrace=False)
    return tool


@pytest.fixture
def private(monkeypatch):
    """The stand-ins' private directory, of the test's own: server and tool
    find it through TMPDIR.  Short, as socket paths must be."""
    base = pathlib.Path(tempfile.mkdtemp(prefix="xc"))
    monkeypatch.setenv("TMPDIR", str(base))
    yield base / f"corvane-os2-{os.geteuid()}"
    shutil.rmtree(base, ignore_errors=True)


def ask(server, *command):
    run = subprocess.run([console_tool(), server.name, *command], capture_output=True, text=True,
                         timeout=20, check=False)
    return run.returncode, run.stdout


def state(server):
    status, answer = ask(server, "state")
    assert status == 0, answer
    assert answer.startswith("ok ") and answer.endswith("\n"), answer
    return dict(item.split("=", 1) for item in answer[3:].split())


def serve(tmp_path, profile=None, args=(), quiet=True):
    env = {"XCORVANE_CONSOLE": profile} if profile else {}
    # The tool finds the console under the TMPDIR the private fixture set.
    if "TMPDIR" in os.environ:
        env["TMPDIR"] = os.environ["TMPDIR"]
    return start_server(tmp_path, list(args), env=env or None, quiet=quiet)


def test_without_x11root_the_server_ends_before_opening_anything(tmp_path, private):
    reservation = conftest.reserve_display()
    try:
        env = conftest.server_env(tmp_path)
        env.pop("X11ROOT", None)
        proc = subprocess.run([conftest.server_binary(), f":{reservation.number}", "-quiet"],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=conftest.RUN_TIMEOUT, check=False)
    finally:
        reservation.release()
    assert proc.returncode == 1
    assert proc.stderr.decode() == MISSING_ROOT
    assert not list(private.glob("console.*"))
    # The lock taken for the start goes with it.
    assert not (tmp_path / f"cvn_{reservation.number}.lck").exists()


def test_opening_logs_in_order_and_the_tool_sees_the_console(tmp_path, private):
    server = serve(tmp_path, quiet=False)
    try:
        # The port opens before the devices start: the mouse thread may
        # still be on its way.
        deadline = time.monotonic() + 10
        seen = state(server)
        while seen["threads"] != "5" and time.monotonic() < deadline:
            time.sleep(0.05)
            seen = state(server)
        lines = [line for line in server.stderr().splitlines()
                 if any(line.startswith(start) for start in OPENED)]
        assert [next(s for s in OPENED if line.startswith(s)) for line in lines] == OPENED
        tids = [int(line.rsplit("=", 1)[1]) for line in lines[2:]]
        assert len(set(tids)) == 4 and min(tids) >= 2
        assert "Increased number of available handles" not in server.stderr()
        assert seen["focus"] == seen["keyboard"] != "none"
        assert seen["codepage"] == "0"
        assert seen["mode"] == "text,80x25"
        assert seen["popups"] == "suppressed"
        assert seen["threads"] == "5"  # and the mouse thread
        assert seen["KbdOpen"] == "1" and seen["KbdClose"] == "0"
        socket_path = private / f"console.{server.display}"
        assert stat.S_IMODE(socket_path.stat().st_mode) == 0o600
        assert ask(server, "nonsense") == (1, "error unknown command\n")
    finally:
        stop_cleanly(server)
    assert not socket_path.exists()


@pytest.mark.memory_screen  # its output is compared line for line
def test_a_second_generation_opens_nothing_again(tmp_path, private):
    server = serve(tmp_path)
    try:
        first = Xlib.display.Display(server.DISPLAY)
        first.close()
        # The last client gone, the next generation serves the next one.
        second = Xlib.display.Display(server.DISPLAY)
        second.get_input_focus()
        seen = state(server)
        second.close()
        assert seen["KbdOpen"] == "1" and seen["KbdGetFocus"] == "2"
        assert seen["threads"] == "5"  # and the mouse thread
        assert seen["VioGetMode"] == "1"
        assert server.messages() == ""
    finally:
        stop_cleanly(server)


@pytest.mark.parametrize("limit,message", [(20, True), (100, False)])
def test_a_small_handle_limit_is_raised_to_80(tmp_path, private, limit, message):
    server = serve(tmp_path, f"handles={limit}", quiet=False)
    try:
        said = "cvn-OS/2: Increased number of available handles to 80\n" in server.stderr()
        assert said == message
        assert ("Increased number" in server.stderr()) == message
    finally:
        stop_cleanly(server)


@pytest.mark.parametrize("profile,message", [
    ("keyboard=0xAB85", "cvn-OS/2: OS/2 has detected an extended 122key keyboard: unsupported!"),
    ("fail=KbdGetFocus:445", "cvnOpenConsole: cannot grab kbd focus, rc=445"),
    ("fail=KbdOpen:440", "cvnOpenConsole: cannot open keyboard, rc=440"),
    ("fail=KbdGetFocus:447:1", "cvnOpenConsole: cannot set local kbd focus, rc=447"),
    ("fail=KbdSetCp:448", "cvn-OS/2: cvnOpenConsole: cannot set keyboard codepage, rc=448"),
])
def test_keyboard_failures_are_fatal(tmp_path, private, profile, message):
    run, _ = run_refused(["-quiet"], tmp_path, env={"XCORVANE_CONSOLE": profile})
    assert run.status == 1, run.stderr
    assert f"\nFatal server error:\n{message}\n" in run.stderr


@pytest.mark.parametrize("profile", ["keyboard=0xAB41", "keyboard=0xAB54", "keyboard=0x1234",
                                     "keyboard=fail:441"])
def test_other_keyboards_serve(tmp_path, private, profile):
    server = serve(tmp_path, profile)
    try:
        Xlib.display.Display(server.DISPLAY).close()
    finally:
        stop_cleanly(server)


def test_a_failing_mode_read_or_popup_semaphore_is_only_logged(tmp_path, private):
    server = serve(tmp_path, "fail=VioGetMode:355,taken=\\SEM32\\CVNPUP", quiet=False)
    try:
        Xlib.display.Display(server.DISPLAY).close()
        err = server.stderr()
        assert "cvn-OS/2: Could not get original video mode. RC=355\n" in err
        assert "cvn-OS/2: Could not create popup semaphore! RC=285\n" in err
        assert "cvn-OS/2: Started Kbd bit-bucket thread" in err
    finally:
        stop_cleanly(server)


def test_the_timer_option_is_taken_only_spelled_exactly(tmp_path, private):
    server = serve(tmp_path, args=["-os2HRTimer"])
    stop_cleanly(server)
    for spelling in ("-os2hrtimer", "-OS2HRTIMER", "-os2HRTimerX"):
        run, _ = run_refused([spelling], tmp_path)
        assert run.status == 1
        assert run.stderr.startswith(f"Unrecognized option: {spelling}\n")
    help_text = run_server(["-help"], tmp_path).stderr
    assert "-os2HRTimer    -use the OS/2 high-resolution timer driver (TIMER0.SYS)\n" in help_text


def test_vtinit_runs_once_through_the_shell(tmp_path, private):
    out = tmp_path / "vtinit.out"
    staged = pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig"
    text = staged.read_text().replace(
        'Section "Keyboard"\n', f'Section "Keyboard"\n    VTInit "echo ran >> {out}"\n', 1)
    config = tmp_path / "CVNConfig"
    config.write_text(text)
    server = start_server(tmp_path, [], env={"CVNCONFIG": str(config)})
    try:
        for _ in range(2):
            Xlib.display.Display(server.DISPLAY).close()
        Xlib.display.Display(server.DISPLAY).close()
        assert out.read_text() == "ran\n"
    finally:
        stop_cleanly(server)


def test_a_relative_authority_file_is_the_one_beside_the_caller(tmp_path, private, monkeypatch):
    reservation = conftest.reserve_display()
    write_authority(tmp_path / "cookie.auth", reservation.number)
    monkeypatch.chdir(tmp_path)
    server = start_server(tmp_path, ["-auth", "cookie.auth"], reservation=reservation)
    try:
        # The file was read although the server now works in its root: a
        # client without the cookie is refused, one with it admitted.
        s, status, reason = open_raw(server.port)
        s.close()
        assert (status, reason) == (0, "Client is not authorized to connect to Server")
        s, status, _ = open_raw(server.port, name=COOKIE_NAME, data=COOKIE)
        s.close()
        assert status == 1
    finally:
        stop_cleanly(server)
