"""The confinement of the running binary as the kernel shows it in /proc/PID/status: while it
downloads, the first stage (no new privileges, one seccomp filter); while it writes a snippet or
a table into a pipe, the last stage (a second filter). Where the kernel refuses both stages, the
run goes on the same and standard error holds only what it held before.
"""

import fcntl
import os
import subprocess
import termios
import unittest

from harness import BIN, assert_fatal, fake_sites, run, wait_for
from test_hostile import PAGE, SNIPPET_PAGE, rss

HELPER = os.environ.get("QUENBY_REFUSE_CONFINEMENT")
FIELDS = ("NoNewPrivs", "Seccomp", "Seccomp_filters")
LONG_PAGE = SNIPPET_PAGE.replace("<p>", "<p>" + "long text " * 20000)  # far more than a pipe


def confinement(pid):
    """The confinement fields of /proc/PID/status, as text."""
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        fields = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
    return {name: fields[name] for name in FIELDS}


def watched_run(program, argv, sites, stalled_path):
    """Runs program with the argument vector argv and standard output on a pipe that is read only at
    the end; gives the confinement while the response for stalled_path is held, the confinement
    once the run is blocked writing into the full pipe, and the run's result."""
    proc = subprocess.Popen(argv, executable=program, env=sites.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_for(lambda: ("quenby.com", stalled_path) in sites.requests(), "the stalled request")
        downloading = confinement(proc.pid)
        sites.release()
        limit = fcntl.fcntl(proc.stdout.fileno(), fcntl.F_GETPIPE_SZ)
        waiting = bytearray(4)

        def pipe_full():
            fcntl.ioctl(proc.stdout.fileno(), termios.FIONREAD, waiting)
            return int.from_bytes(waiting, "little") >= limit

        wait_for(pipe_full, "a full pipe")
        writing = confinement(proc.pid)
        out, err = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    return downloading, writing, (proc.returncode, out, err)


def stages(filters_downloading, filters_writing, outer=0):
    """The expected fields: no new privileges and filter mode, with these filter counts."""
    return ({"NoNewPrivs": "1", "Seccomp": "2", "Seccomp_filters": str(filters_downloading + outer)},
            {"NoNewPrivs": "1", "Seccomp": "2", "Seccomp_filters": str(filters_writing + outer)})


class ConfinementTest(unittest.TestCase):
    # (case, term, the stalled request, what standard output starts with)
    PATHS = [("snippet", "1", "/snippet", b"1: Hostile item 0 (Bash)\n\nlong text"),
             ("table", "hostile", "/rss.xml", b"+---")]

    def serve(self, sites, stalled_path):
        # The held response keeps the run in its download until the test has looked.
        sites.write("quenby.com/rss.xml", rss(1) if stalled_path == "/snippet" else rss(5000),
                    {"hold": True} if stalled_path == "/rss.xml" else None)
        sites.write("quenby.com/snippet", LONG_PAGE,
                    {"hold": True} if stalled_path == "/snippet" else None)

    def test_last_stage_adds_a_filter_before_the_output(self):
        for case, term, stalled, start in self.PATHS:
            with self.subTest(case), fake_sites() as sites:
                self.serve(sites, stalled)
                downloading, writing, (status, out, err) = watched_run(
                    BIN, ["quenby", term], sites, stalled)
                self.assertEqual((downloading, writing), stages(1, 2))
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(out.startswith(start), out[:80])

    def test_run_goes_on_where_the_kernel_refuses_the_stages(self):
        # The helper's own filter makes seccomp and Landlock fail as a kernel without them, or
        # a container that forbids them, does; it counts as the one filter seen.
        for mode in ("enosys", "eperm"):
            for case, term, stalled, start in self.PATHS:
                with self.subTest(mode=mode, case=case), fake_sites() as sites:
                    self.serve(sites, stalled)
                    downloading, writing, (status, out, err) = watched_run(
                        HELPER, [HELPER, mode, BIN, "quenby", term], sites, stalled)
                    self.assertEqual((downloading, writing), stages(0, 0, outer=1))
                    self.assertEqual((status, err), (0, b""))
                    self.assertTrue(out.startswith(start), out[:80])
                    sites.release()  # the same run unconfined, its response let go in advance
                    self.assertEqual(out, subprocess.run(
                        ["quenby", term], executable=BIN, env=sites.env, capture_output=True,
                        stdin=subprocess.DEVNULL, timeout=60).stdout)
            with self.subTest(mode=mode, case="failure"), fake_sites() as sites:
                sites.write("quenby.com/rss.xml", rss(1))
                sites.write("quenby.com/snippet", "", {"status": 404})
                p = subprocess.run([HELPER, mode, BIN, "quenby", "1"], env=sites.env,
                                   capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
                assert_fatal(self, (p.returncode, p.stdout, p.stderr),
                             "Failed with Status code: 404 Not Found")

    def test_feeds_in_other_character_sets_are_read_confined(self):
        # The feed is read under the first stage: each of these encodings needs a converter
        # module that iconv loads from the C library's folder while the feed is parsed.
        titles = {"windows-1251": "Привет, мир", "koi8-r": "Привет, мир",
                  "iso-8859-2": "Żółć gęślą", "shift_jis": "こんにちは", "euc-jp": "こんにちは",
                  "iso-2022-jp": "こんにちは", "euc-kr": "안녕하세요", "gb18030": "你好世界",
                  "big5": "你好世界"}
        for encoding, title in titles.items():
            with self.subTest(encoding), fake_sites() as sites:
                items = "".join(f"<item><title>{title} {n}</title><link>{PAGE}</link></item>"
                                for n in (1, 2))
                feed = (f'<?xml version="1.0" encoding="{encoding}"?><rss version="2.0">'
                        f"<channel>{items}</channel></rss>")
                sites.write("quenby.com/rss.xml", feed.encode(encoding))
                status, out, err = run("quenby", "", env=sites.env)
                self.assertEqual((status, err), (0, b""))
                for n in (1, 2):
                    self.assertIn(f"{title} {n}".encode(), out)


if __name__ == "__main__":
    unittest.main()
