"""Helpers for end-to-end tests: fake sites behind a local proxy, and runs of the real binary.

    from harness import fake_sites, run, assert_fatal

    with fake_sites() as sites:                      # an empty temp fixture tree
        sites.write("quenby.com/rss.xml", RSS)       # HOST/PATH, str or bytes
        sites.write("quenby.com/a", "", meta={"status": 404, "reason": "Not Found"})
        status, out, err = run("tessaly", "bash", env=sites.env)
        self.assertEqual([e["host"] for e in sites.log()], ["quenby.com", "quenby.com"])

fake_sites(path) serves an existing tree (demo/sites, a fixture folder) instead.

Every snippet that run() sees printed through fake sites is read beside the page it came from
by the rendering oracle (tests/oracle): Markdown that does not read like the page's content
element fails the test, unless tests/oracle/pending.txt lists the page as "e2e HOST/PATH".
"""

import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from fakesites import lookup

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
BIN = os.environ.get("QUENBY_BIN") or str(REPO / "build" / "release" / "src" / "quenby")
ORACLE = os.environ.get("QUENBY_ORACLE") or str(
    REPO / "build" / "release" / "tests" / "oracle" / "markdown_oracle")
PENDING = REPO / "tests" / "oracle" / "pending.txt"

# A shown item: header line, empty line, the Markdown, then the link block.
SNIPPET_RE = re.compile(rb"\A\d+: [^\n]*\n\n(?P<markdown>.*)\n\n### HTML Link\n\n[^\n]*\n\n\Z", re.S)

# The fatal report: local date and time, one space, the message, one newline.
FATAL_RE = r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (?P<message>.*)\n$"

# Sanitizer settings of the calling build pass through to the binary; nothing else does.
_PASSED_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def base_env(**extra):
    """An environment without any proxy settings: fixed PATH, TZ and locale."""
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "TZ": "Europe/Kyiv", "LANG": "C.UTF-8"}
    for name in _PASSED_THROUGH:
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(extra)
    return env


class Sites:
    """A running fake-sites proxy: its environment for the binary, its fixture tree and log."""

    def __init__(self, root: Path, port: int, ca: str, log_path: Path, control):
        self.root = root
        self._control = control  # the server's standard input
        self.port = port
        self.ca = ca
        self.log_path = log_path
        proxy = f"http://127.0.0.1:{port}"
        # https and http addresses both go to the proxy, so nothing can leave the machine.
        self.env = base_env(
            HTTPS_PROXY=proxy, https_proxy=proxy, http_proxy=proxy, HTTP_PROXY=proxy,
            NO_PROXY="", no_proxy="", SSL_CERT_FILE=ca)

    def write(self, host_path: str, content: str | bytes = b"", meta: dict | None = None):
        """Puts a fixture file at HOST/PATH, with a sidecar of settings when meta is given."""
        file = self.root / host_path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        if meta is not None:
            file.with_name(file.name + ".meta.json").write_text(json.dumps(meta))
        return file

    def site(self, host: str):
        """Makes an empty site: the host then exists for CONNECT, every path is a 404."""
        (self.root / host).mkdir(parents=True, exist_ok=True)

    def release(self):
        """Lets one response held by a "hold" setting go on with its body."""
        self._control.write(b"release\n")
        self._control.flush()

    def log(self, event: str | None = None):
        """Every logged connect and request so far, oldest first, optionally of one event."""
        if not self.log_path.exists():
            return []
        with open(self.log_path, encoding="utf-8") as f:
            # Read while a run goes on, the last line may still be being written: it counts
            # once it is whole.
            entries = [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
        return [e for e in entries if event is None or e["event"] == event]

    def requests(self):
        """(host, path) of every request so far."""
        return [(e["host"], e["path"]) for e in self.log("request")]

    def clear_log(self):
        self.log_path.write_text("")

    def check_snippet(self, name: str, stdout: bytes):
        """Has the oracle read a printed snippet beside the page of the last request."""
        shown = SNIPPET_RE.match(stdout)
        pages = self.log("request")
        if shown is None or not pages:
            return
        host, path = pages[-1]["host"], pages[-1]["path"]
        _, body = lookup(self.root.resolve(), host, path)
        key = f"e2e {host}{path}"
        with tempfile.NamedTemporaryFile(suffix=".html") as page:
            page.write(body)
            page.flush()
            p = subprocess.run([ORACLE, "--page", name, page.name, "-"],
                               input=shown.group("markdown"), capture_output=True, timeout=120)
        if p.returncode not in (0, 1):
            raise AssertionError(f"the oracle failed on {key}: {p.stderr.decode()}")
        pending = key in _pending_pages()
        if p.returncode == 1 and not pending:
            raise AssertionError(f"the snippet of {host}{path} does not read like its page:\n"
                                 + p.stdout.decode("utf-8", "replace"))
        if p.returncode == 0 and pending:
            raise AssertionError(f"{host}{path} reads like its page now: delete the line "
                                 f"'{key}' from tests/oracle/pending.txt")


_live_sites = {}  # proxy address -> Sites, so that run() finds the sites an environment uses


def _pending_pages():
    keys = set()
    for line in PENDING.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            keys.add(line.split(" ", 1)[1])
    return keys


@contextlib.contextmanager
def fake_sites(root: str | os.PathLike | None = None, idle: float = 300):
    """Starts the proxy on the fixture tree root (default: a new empty temp tree)."""
    tmp = Path(tempfile.mkdtemp(prefix="quenby-e2e-"))
    tree = Path(root) if root is not None else tmp / "sites"
    tree.mkdir(parents=True, exist_ok=True)
    log_path = tmp / "requests.jsonl"
    errors = open(tmp / "server.err", "w+b")  # a file, so a chatty server can never block
    proc = subprocess.Popen(
        [sys.executable, str(HERE / "fakesites.py"), "--sites", str(tree), "--log", str(log_path),
         "--workdir", str(tmp / "certs"), "--idle", str(idle), "--stdin-eof"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors)
    sites = None
    try:
        ready = proc.stdout.readline()
        if not ready:
            proc.wait(timeout=5)
            errors.seek(0)
            raise RuntimeError("fake sites did not start: " + errors.read().decode())
        info = json.loads(ready)
        sites = Sites(tree, info["port"], info["ca"], log_path, proc.stdin)
        _live_sites[sites.env["HTTPS_PROXY"]] = sites
        yield sites
    finally:
        if sites is not None:
            _live_sites.pop(sites.env["HTTPS_PROXY"], None)
        proc.stdin.close()  # the server ends at end of input
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        errors.seek(0)
        trouble = errors.read().decode("utf-8", "replace")
        errors.close()
        shutil.rmtree(tmp, ignore_errors=True)
        if trouble.strip():  # a fault in the server must not pass for a fault in the binary
            sys.stderr.write("fake sites reported:\n" + trouble)


def run(name: str, *args: str, env: dict, timeout: float = 60):
    """Runs the binary with argv[0] = name; returns (status, stdout bytes, stderr bytes)."""
    p = subprocess.run([name, *args], executable=BIN, env=env, capture_output=True,
                       timeout=timeout, stdin=subprocess.DEVNULL)
    sites = _live_sites.get(env.get("HTTPS_PROXY"))
    if sites is not None and p.returncode == 0:
        sites.check_snippet(name, p.stdout)
    return p.returncode, p.stdout, p.stderr


def run_without_argv(env: dict, timeout: float = 60):
    """Runs the binary with an empty argument vector (not even argv[0]).

    subprocess refuses an empty argv, so the child calls execve itself through ctypes just
    before subprocess would; on success subprocess sees an ordinary exec. Linux 5.18 and later
    hand such a program one empty word instead, so there the binary sees argv = [""].
    """
    import ctypes

    libc = ctypes.CDLL(None, use_errno=True)
    path = BIN.encode()
    argv = (ctypes.c_char_p * 1)(None)
    env_list = [f"{k}={v}".encode() for k, v in env.items()]
    envp = (ctypes.c_char_p * (len(env_list) + 1))(*env_list, None)

    def exec_empty():
        libc.execve(path, argv, envp)

    p = subprocess.run([BIN], executable=BIN, env=env, capture_output=True, timeout=timeout,
                       stdin=subprocess.DEVNULL, preexec_fn=exec_empty)
    return p.returncode, p.stdout, p.stderr


def wait_for(condition, what: str):
    """Returns once condition() holds; fails, naming what it waited for, after 30 s."""
    deadline = time.monotonic() + 30
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def fatal_message(stderr: bytes):
    """The message of stderr when it is exactly one fatal report, else None."""
    m = re.fullmatch(FATAL_RE, stderr.decode("utf-8", "replace"))
    return m.group("message") if m else None


def assert_fatal(test, result, message=None):
    """Asserts status 1, empty stdout and one fatal line on stderr (with message if given)."""
    status, out, err = result
    test.assertEqual(status, 1, err)
    test.assertEqual(out, b"")
    got = fatal_message(err)
    test.assertIsNotNone(got, f"not one fatal line: {err!r}")
    if message is not None:
        test.assertEqual(got, message)
    return got
