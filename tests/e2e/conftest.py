"""Shared helpers for the end-to-end suite: running the server binary once,
and starting it on a free display number for tests that talk to it."""

import dataclasses
import errno
import fcntl
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

TCP_BASE_PORT = 6000
# Display numbers tried for servers the tests start. The helpers' own tests
# use 600-699 and the wire unit tests 700 and up for their listeners.
DISPLAY_RANGE = range(20, 600)
# One lock file per display number, shared by every test run on this host,
# so that parallel runs never pick the same number.
RESERVATIONS = pathlib.Path(tempfile.gettempdir()) / "xcorvane-test-displays"

# Replacements that turn the staged configuration's screen, the GLINT
# driver's, into the screen in plain memory.
MEMORY_SCREEN = (('Driver       "glint"', 'Driver       "memory"'),
                 ('Device       "Board"', 'Device       "Memory"'))

RUN_TIMEOUT = 60
LISTEN_TIMEOUT = 30
STOP_TIMEOUT = 10


def server_binary():
    path = os.environ.get("XCORVANE")
    if not path:
        pytest.fail("XCORVANE is not set: it must name the server executable", pytrace=False)
    if not os.access(path, os.X_OK):
        pytest.fail(f"XCORVANE={path} is not an executable", pytrace=False)
    return path


# Set while a test marked memory_screen runs: its servers are given the
# staged configuration with the screen in plain memory, unless the test
# names a configuration of its own.
_memory_config = None


@pytest.fixture(scope="session")
def memory_screen_config(tmp_path_factory):
    """The staged configuration with the memory screen."""
    path = tmp_path_factory.mktemp("memory-screen") / "CVNConfig"
    staged = pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig"
    text = staged.read_text()
    for old, new in MEMORY_SCREEN:
        assert old in text
        text = text.replace(old, new, 1)
    path.write_text(text)
    return path


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "memory_screen: the test's servers run on the screen in plain memory, as the "
        "suites about the process, its options and its output do")


@pytest.fixture(autouse=True)
def _screen_of_the_test(request):
    global _memory_config
    if request.node.get_closest_marker("memory_screen"):
        _memory_config = request.getfixturevalue("memory_screen_config")
    yield
    _memory_config = None


def server_env(tmp_dir, extra=None):
    """The server's environment: the staged root and a private TMP (None
    leaves TMP unset); extra's variables on top, those given as None
    removed."""
    env = dict(os.environ)
    env.pop("TMP", None)
    if tmp_dir is not None:
        env["TMP"] = str(tmp_dir)
    root = os.environ.get("X11ROOT")
    if root:
        env["X11ROOT"] = root
    if _memory_config is not None:
        env.setdefault("CVNCONFIG", str(_memory_config))
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


# The keyboard extension's notice, logged each generation while no keymap is
# compiled: tests of other output leave it out.
XKB_FALLBACK = "Couldn't load XKB keymap, falling back to pre-XKB keymap\n"


def messages(text):
    """The server's output without the keyboard extension's fallback notice."""
    return text.replace(XKB_FALLBACK, "")


@dataclasses.dataclass
class Run:
    status: int
    stdout: str
    stderr: str


def run_server(args, tmp_dir, env=None, timeout=RUN_TIMEOUT):
    """Runs the server to its end; returns its status and output."""
    proc = subprocess.run(
        [server_binary(), *args],
        env=server_env(tmp_dir, env),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=timeout,
        check=False,
    )
    return Run(proc.returncode, proc.stdout.decode(errors="replace"),
               proc.stderr.decode(errors="replace"))


def port_is_free(port):
    """True when nothing listens on the port (any address) and it can be bound."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.2)
        if probe.connect_ex(("127.0.0.1", port)) == 0:
            return False
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("", port))
        except OSError:
            return False
    return True


class DisplayReservation:
    """A display number held for this process until released."""

    def __init__(self, number, lock_fd):
        self.number = number
        self._fd = lock_fd

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


def reserve_display(candidates=None):
    """Picks a display number that no other test run holds and whose port is
    free, trying candidates in order (by default the whole range, starting
    at a point that differs between processes to avoid contention)."""
    RESERVATIONS.mkdir(mode=0o777, exist_ok=True)
    if candidates is None:
        numbers = list(DISPLAY_RANGE)
        start = os.getpid() % len(numbers)
        candidates = numbers[start:] + numbers[:start]
    for number in candidates:
        fd = os.open(RESERVATIONS / f"{number}.lock", os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            os.close(fd)
            if e.errno in (errno.EWOULDBLOCK, errno.EACCES):
                continue
            raise
        if port_is_free(TCP_BASE_PORT + number):
            return DisplayReservation(number, fd)
        os.close(fd)
    raise RuntimeError(f"no free display number in {candidates}")


class ServerStartError(Exception):
    """The server did not come up: the message holds why, with its stderr;
    proc is the ended process."""

    def __init__(self, message, proc):
        super().__init__(message)
        self.proc = proc


@dataclasses.dataclass
class XServer:
    display: int
    proc: subprocess.Popen
    tmp_dir: pathlib.Path
    stderr_path: pathlib.Path
    reservation: DisplayReservation
    # The server's own TMPDIR, so that the OS/2 stand-in's private directory
    # (its named pipes, its boot drive) is the server's alone; None when the
    # test's environment chose one.
    os2_dir: pathlib.Path = None
    # The server's TMP as it takes it (TMPDIR or /tmp when TMP is unset):
    # its log lies there.
    log_dir: pathlib.Path = None

    @property
    def port(self):
        return TCP_BASE_PORT + self.display

    @property
    def name(self):
        """The display argument, ":<n>"."""
        return f":{self.display}"

    @property
    def DISPLAY(self):
        """The DISPLAY value that reaches the server over TCP."""
        return f"127.0.0.1:{self.display}"

    def boot_log(self):
        """The display's log in the server's TMP, where the server's
        messages go once it has mapped video memory."""
        if self.log_dir is None:
            return None
        return self.log_dir / f"cvn_{self.display}.log"

    def stderr(self):
        """What the server printed: its stderr, then the boot-drive log."""
        text = self.stderr_path.read_text(errors="replace")
        log = self.boot_log()
        if log is not None and log.exists():
            text += log.read_text(errors="replace")
        return text

    def messages(self):
        """What the server printed but the keyboard extension's fallback
        notice."""
        return messages(self.stderr())


def stop_process(proc, timeout=STOP_TIMEOUT):
    """SIGTERM, then SIGKILL when it does not end in time; returns its status."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=timeout)
    return proc.returncode


TCP_LISTEN_STATE = "0A"


def _listens(port):
    """True when some socket listens on the port. Read from the kernel's
    table rather than by connecting, so that no probe connection reaches the
    server: servers run with -terminate or counting clients see none."""
    tables = [pathlib.Path("/proc/net/tcp"), pathlib.Path("/proc/net/tcp6")]
    if not any(t.exists() for t in tables):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            return False
    wanted = f"{port:04X}"
    for table in tables:
        try:
            lines = table.read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if len(fields) > 3 and fields[3] == TCP_LISTEN_STATE and \
                    fields[1].rsplit(":", 1)[1] == wanted:
                return True
    return False


def server_tmp_of(env):
    """The temporary directory a server started with env takes: TMP, else
    an absolute TMPDIR, else /tmp."""
    if env.get("TMP"):
        return pathlib.Path(env["TMP"])
    if env.get("TMPDIR", "").startswith("/"):
        return pathlib.Path(env["TMPDIR"])
    return pathlib.Path("/tmp")


def start_server(tmp_dir, args=(), env=None, listen_timeout=LISTEN_TIMEOUT, server_tmp=True,
                 reservation=None, quiet=True, cwd=None):
    """Starts the server on a free display (or the one reserved) and waits
    until it listens on TCP. Its TMP is tmp_dir, another directory given as
    server_tmp, or unset for None; its stderr goes to a file in tmp_dir.
    Quiet, it is given -quiet first, so that its stderr holds no configured
    settings, only what the test looks for. It starts in cwd (by default the
    test's own directory).
    Raises ServerStartError, with the server's stderr, when it exits first or
    does not listen in time; nothing is left running then and the display
    is released."""
    tmp_dir = pathlib.Path(tmp_dir)
    if server_tmp is True:
        server_tmp = tmp_dir
    if reservation is None:
        reservation = reserve_display()
    number = reservation.number
    stderr_path = tmp_dir / f"Xcorvane-{number}.stderr"
    full_env = server_env(server_tmp, env)
    os2_dir = None
    if not env or "TMPDIR" not in env:
        # Short, as the named pipes' socket paths must be.
        os2_dir = pathlib.Path(tempfile.mkdtemp(prefix="xc"))
        full_env["TMPDIR"] = str(os2_dir)
    try:
        with open(stderr_path, "wb") as err:
            proc = subprocess.Popen(
                [server_binary(), f":{number}", *(["-quiet"] if quiet else []), *args],
                env=full_env,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=err,
                cwd=cwd,
            )
    except BaseException:
        reservation.release()
        if os2_dir is not None:
            shutil.rmtree(os2_dir, ignore_errors=True)
        raise
    server = XServer(number, proc, tmp_dir, stderr_path, reservation, os2_dir,
                     server_tmp_of(full_env))
    deadline = time.monotonic() + listen_timeout
    while True:
        status = proc.poll()
        if status is not None:
            message = server.stderr()
            stop_server(server)
            raise ServerStartError(
                f"Xcorvane :{number} exited with status {status} before listening on "
                f"port {server.port}; its stderr:\n{message}", proc)
        if _listens(server.port):
            return server
        if time.monotonic() > deadline:
            message = server.stderr()
            stop_server(server)
            raise ServerStartError(
                f"Xcorvane :{number} did not listen on port {server.port} within "
                f"{listen_timeout} s; its stderr:\n{message}", proc)
        time.sleep(0.05)


def stop_server(server):
    try:
        return stop_process(server.proc)
    finally:
        server.reservation.release()
        if server.os2_dir is not None:
            shutil.rmtree(server.os2_dir, ignore_errors=True)


def run_refused(args, tmp_dir, env=None, timeout=RUN_TIMEOUT):
    """Runs the server on a reserved display (given first) for a start that
    must be refused: should it listen instead, it cannot meet another run."""
    reservation = reserve_display()
    try:
        return run_server([f":{reservation.number}", *args], tmp_dir, env, timeout), reservation.number
    finally:
        reservation.release()


def stop_cleanly(server, lock=True):
    """Stops a running server with SIGTERM: it must end with status 0, its
    display's lock file gone from its TMP."""
    assert server.proc.poll() is None, f"server ended early:\n{server.stderr()}"
    status = stop_server(server)
    assert status == 0, server.stderr()
    if lock:
        assert not (server.tmp_dir / f"cvn_{server.display}.lck").exists()


def kill_left_running(server):
    """After a test that stops its own server: kills it should the test have
    failed first, and frees its display."""
    if server.proc.poll() is None:
        server.proc.kill()
        server.proc.wait()
    server.reservation.release()


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


@pytest.fixture
def xserver(tmp_path):
    """A running server on a free display, stopped at teardown."""
    try:
        server = start_server(tmp_path)
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    yield server
    stop_server(server)


@pytest.fixture
def display(xserver):
    """One python3-xlib connection to the test's server."""
    import Xlib.display
    d = Xlib.display.Display(xserver.DISPLAY)
    yield d
    d.close()


@pytest.fixture
def two(xserver):
    """Two python3-xlib connections to the test's server; afterwards the
    server must still run and have reported no sanitizer fault."""
    import Xlib.display
    a = Xlib.display.Display(xserver.DISPLAY)
    b = Xlib.display.Display(xserver.DISPLAY)
    yield a, b
    for d in (a, b):
        try:
            d.close()
        except Exception:
            pass
    assert xserver.proc.poll() is None, xserver.stderr()
    err = xserver.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err


def roundtrip(display):
    """Flushes the display's requests and waits until the server has handled
    them (errors of earlier requests reach their handlers first)."""
    display.list_extensions()


class ErrorCatcher:
    """An onerror handler for python-xlib requests without a reply: keeps the
    errors it is given."""

    def __init__(self):
        self.errors = []

    def __call__(self, error, request):
        self.errors.append(error)
