"""Hostile peers, feeds and pages, and a hostile place to write: each attack against the real
binary, generated at test time.

A server that cuts the body short, sends a corrupt compressed stream or a body past the limit
(or, in test_slow_peers.py, one too slow to wait for) must end the run with the request-failure
form and status 1, before anything reaches standard output; running out of memory ends in one
fatal line too. Text from the network reaches a terminal with its control characters shown,
and a pipe or file byte for byte. A reader that closes the pipe early (`quenby TERM | head -1`)
ends the run quietly with status 0; any other failed write ends it with a fatal line.
Descriptors 0 to 2 closed at start never receive a socket.
"""

import gzip
import itertools
import os
import pty
import re
import resource
import subprocess
import tempfile
import tty
import unittest
from pathlib import Path

from harness import BIN, assert_fatal, fake_sites, fatal_message, run, wait_for

FEED = "https://quenby.com/rss.xml"
PAGE = "https://quenby.com/snippet"
SNIPPET_PAGE = ('<!DOCTYPE html><html><body><article itemtype="http://schema.org/'
                'SoftwareSourceCode"><p>Body of the snippet.</p></article></body></html>')


def rss(count, link=PAGE):
    return rss_of([(f"Hostile item {i} (Bash)", link) for i in range(count)])


def rss_of(items):
    """An RSS feed of (title, link) pairs, both written into the XML as they are given."""
    parts = "".join(f"<item><title>{t}</title><link>{l}</link></item>" for t, l in items)
    return f'<?xml version="1.0"?><rss version="2.0"><channel>{parts}</channel></rss>'


SANITIZED = b"__asan_init" in Path(BIN).read_bytes()
LIMIT = "response body larger than 256 MiB"


def start(*args, env, **streams):
    """Starts the binary with argv = args, without waiting for it."""
    streams.setdefault("stdin", subprocess.DEVNULL)
    streams.setdefault("stdout", subprocess.PIPE)
    streams.setdefault("stderr", subprocess.PIPE)
    return subprocess.Popen(list(args), executable=BIN, env=env, **streams)


def bad_crc_gzip():
    """A valid gzip stream of a large, highly compressible feed, with a wrong CRC-32 trailer:
    the whole body inflates before the check fails."""
    feed = rss(1).encode().replace(b"</channel>", b" " * (20 << 20) + b"</channel>")
    stream = bytearray(gzip.compress(feed, mtime=0))
    stream[-8:-4] = bytes(b ^ 0xFF for b in stream[-8:-4])
    return bytes(stream)


def bad_block_gzip():
    """A gzip header followed by a final deflate block of the reserved type 3."""
    return bytes([0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF]) + b"\x07" + b"\x00" * 64


# (name, which request breaks, body bytes, settings of the breaking response)
BROKEN_PEERS = [
    ("feed cut off mid-body", FEED, rss(50).encode(), {"truncate": 600}),
    ("page cut off mid-body", PAGE, SNIPPET_PAGE.encode(), {"truncate": 40}),
    ("feed gzip with a wrong CRC", FEED, bad_crc_gzip(),
     {"headers": {"Content-Encoding": "gzip"}, "content_type": "application/xml"}),
    ("feed gzip with an invalid block", FEED, bad_block_gzip(),
     {"headers": {"Content-Encoding": "gzip"}, "content_type": "application/xml"}),
    ("page gzip with an invalid block", PAGE, bad_block_gzip(),
     {"headers": {"Content-Encoding": "gzip"}, "content_type": "text/html"}),
]


def assert_request_failure(test, result, address):
    message = assert_fatal(test, result)
    test.assertRegex(message, "^Get " + re.escape(f'"{address}"') + ": .+")


class BrokenPeerTest(unittest.TestCase):
    def test_broken_responses_end_in_the_request_failure_form(self):
        for name, broken, body, meta in BROKEN_PEERS:
            with self.subTest(name), fake_sites() as sites:
                sites.write("quenby.com/rss.xml", rss(1))
                sites.write("quenby.com/snippet", SNIPPET_PAGE)
                sites.write("quenby.com" + broken.removeprefix("https://quenby.com"), body, meta)
                # The number selects the one item, so a broken page is requested too.
                assert_request_failure(self, run("quenby", "1", env=sites.env), broken)

    def test_bodies_past_the_limit_end_in_the_request_failure_form(self):
        feed_head = rss(1).removesuffix("</channel></rss>")
        blanks = " " * 1024
        # (name, which request, settings): each body holds more than 256 MiB once decoded.
        cases = [
            ("feed of 1 GiB gzip-compressed to 1 MB", FEED,
             {"gzip": True, "content_type": "application/xml",
              "repeat": {"head": feed_head, "piece": blanks, "count": 1 << 20,
                         "tail": "</channel></rss>"}}),
            ("page of 1 GiB gzip-compressed to 1 MB", PAGE,
             {"gzip": True, "content_type": "text/html",
              "repeat": {"head": "<p>", "piece": blanks, "count": 1 << 20}}),
            ("feed announced as 3 GiB, refused before it is read", FEED,
             {"repeat": {"head": feed_head, "piece": blanks, "count": 3 << 20}}),
            ("feed of 257 MiB without a length", FEED,
             {"repeat": {"head": feed_head, "piece": blanks, "count": 257 << 10,
                         "unannounced": True}}),
        ]
        for name, broken, meta in cases:
            with self.subTest(name), fake_sites() as sites:
                sites.write("quenby.com/rss.xml", rss(1))
                sites.write("quenby.com/snippet", SNIPPET_PAGE)
                sites.write("quenby.com" + broken.removeprefix("https://quenby.com"), "", meta)
                message = assert_fatal(self, run("quenby", "1", env=sites.env))
                self.assertEqual(message, f'Get "{broken}": {LIMIT}')


class ManyItemsTest(unittest.TestCase):
    def test_json_feed_of_empty_items_is_listed_whole(self):
        # The shape of bench/hostile's 10 million empty items, at a size a test can afford: every
        # item a hit, each row read from its item as the table is written.
        count = 200_000
        head = '{"version":"https://jsonfeed.org/version/1.1","items":[{}'
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "", {
                "content_type": "application/feed+json",
                "repeat": {"head": head, "piece": ",{}", "count": count - 1, "tail": "]}"}})
            status, out, err = run("quenby", "", env=sites.env)
        self.assertEqual((status, err), (0, b""))
        rule = "+--------+-------+----------+\n"
        expected = ("+---------------------------+\n| Search results:           |\n" + rule
                    + "|      # | TITLE | LANGUAGE |\n" + rule
                    + "".join(f"| {n:6} |       |          |\n" for n in range(count, 0, -1))
                    + rule)
        self.assertTrue(out == expected.encode(), out[:300])


# The sanitizers' allocator reports exhausted memory itself, and cannot start in a small address
# space, so the memory limit is tried on the optimised build only; the report itself is tested in
# both (tests/app/fatal_test.cpp).
if not SANITIZED:
    class MemoryLimitTest(unittest.TestCase):
        def test_memory_exhausted_is_one_fatal_line(self):
            # Under a 200 MB address space neither body can be held and read; before, the first
            # aborted (std::bad_alloc, status 134) and the second crashed (SIGSEGV in the JSON
            # reader, which took a failed allocation for success).
            cases = [
                ("feed of 1 GiB gzip-compressed to 1 MB", {
                    "gzip": True, "content_type": "application/xml",
                    "repeat": {"head": rss(1).removesuffix("</channel></rss>"),
                               "piece": " " * 1024, "count": 1 << 20,
                               "tail": "</channel></rss>"}}),
                ("JSON Feed of 100 MB of nested arrays", {
                    "content_type": "application/json",
                    "repeat": {"head": '{"items":', "piece": "[" * 1024, "count": 100_000}}),
            ]

            def limit():
                resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))

            def run_limited(env):
                p = subprocess.run(["quenby", "x"], executable=BIN, env=env, capture_output=True,
                                   stdin=subprocess.DEVNULL, preexec_fn=limit, timeout=60)
                return p.returncode, p.stdout, p.stderr

            with fake_sites() as sites:  # the limit leaves room for an ordinary run
                sites.write("quenby.com/rss.xml", rss(2).replace("Hostile", "x"))
                status, out, err = run_limited(sites.env)
                self.assertEqual((status, err), (0, b""))
                self.assertIn(b"| x item 0 (Bash)", out)
            for name, meta in cases:
                with self.subTest(name), fake_sites() as sites:
                    sites.write("quenby.com/rss.xml", "", meta)
                    assert_fatal(self, run_limited(sites.env), "out of memory")


# Control characters a feed or page can carry, as character references (the C1 control CSI,
# U+009B, as it is: a reference to 155 means U+203A in HTML), and how a terminal is shown them:
# the window title, the clipboard, clearing the screen, a bell, a backspace and CSI.
ATTACK = "A &#27;]0;pwned&#7;&#27;]52;c;cHduZWQ=&#7;&#27;[2J&#8;\u009b2J"
ATTACK_RAW = "A \x1b]0;pwned\x07\x1b]52;c;cHduZWQ=\x07\x1b[2J\x08\u009b2J"
ATTACK_SHOWN = r"A \x1b]0;pwned\x07\x1b]52;c;cHduZWQ=\x07\x1b[2J\x08\x9b2J"
SGR = re.compile("\x1b\\[[0-9;]*m")
SGR_RESET = re.compile("\x1b\\[0m")


def run_on_terminal(*args, env):
    """Runs the binary with standard output on a terminal (a pty in raw mode, so that its bytes
    arrive as written); returns (status, output bytes, stderr bytes)."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    proc = start(*args, env=env, stdout=slave)
    os.close(slave)
    out = b""
    while True:
        try:
            piece = os.read(master, 65536)
        except OSError:  # EIO: the last writer has gone
            break
        if not piece:
            break
        out += piece
    os.close(master)
    err = proc.stderr.read()
    proc.stderr.close()
    return proc.wait(timeout=60), out, err


def table(title, rows):
    """The table of (number, title, language) rows of one-column characters, colour and style
    sequences counting none."""
    def width(text):
        return len(SGR.sub("", text))

    widths = [max(width(str(r[i])) for r in rows + [("#", "TITLE", "LANGUAGE")])
              for i in range(3)]
    inside = sum(widths) + 6
    rule = "+" + "+".join("-" * (w + 2) for w in widths) + "+"

    def line(cells, right):
        return "|" + "|".join(
            f" {' ' * (w - width(c)) + c if r else c + ' ' * (w - width(c))} "
            for c, w, r in zip(map(str, cells), widths, right)) + "|"

    return "\n".join(["+" + "-" * (inside + 2) + "+", f"| {title.ljust(inside)} |", rule,
                      line(("#", "TITLE", "LANGUAGE"), (True, False, False)), rule]
                     + [line(r, (True, False, False)) for r in rows] + [rule, ""])


class TerminalTest(unittest.TestCase):
    def test_table_on_a_terminal_shows_controls_and_stays_aligned(self):
        feed = rss_of([(f"{ATTACK} (Ba&#27;[2Jsh)", PAGE),
                       ("&#27;[1;31mRed&#27;[0m tab&#9;end (Go)", PAGE),
                       ("abcdefgh&#13;X (Go)", PAGE)])
        # Controls shown; the colour sequences kept, counting no columns, and ended with their
        # cell; the tab as four blanks and the carriage return overwriting the cell's line.
        expected = table("Search results:", [
            (3, ATTACK_SHOWN + r" (Ba\x1b[2Jsh)", r"Ba\x1b[2Jsh"),
            (2, "\x1b[1;31mRed\x1b[0m tab    end (Go)\x1b[0m", "Go"),
            (1, "X (Go)gh", "Go")])
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", feed)
            status, out, err = run_on_terminal("quenby", "", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out.decode(), expected)
            # Through a pipe the bytes are those of the feed, as they always were.
            status, out, err = run("quenby", "", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertIn(f"| 3 | {ATTACK_RAW} (Ba\x1b[2Jsh)".encode(), out)

    def test_snippet_on_a_terminal_shows_controls(self):
        link = PAGE + "?\u009b2J"  # a control that the address parser lets through, encoded
        page = ('<!DOCTYPE html><article itemtype="http://schema.org/SoftwareSourceCode">'
                f"<p>{ATTACK}</p><pre><code>{ATTACK}</code></pre><p>bell&#7; CR&#13;X</p>"
                "</article>")
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss_of([(ATTACK, link)]))
            sites.write("quenby.com/snippet", page)
            status, out, err = run_on_terminal("quenby", "1", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            text = out.decode()
            self.assertTrue(text.startswith(f"1: {ATTACK_SHOWN}\n\n"), text)
            # In a paragraph the Markdown escapes its brackets; in code it is as it came.
            paragraph = ATTACK_SHOWN.replace("]", "\\]").replace("[", "\\[")
            self.assertIn(f"\n\n{paragraph}\n\n```\n{ATTACK_SHOWN}\n```\n\n", text)
            # A carriage return in text is white space to a browser and to the converter.
            self.assertIn(r"bell\x07 CR X", text)
            self.assertTrue(text.endswith(PAGE + r"?\x9b2J" + "\n\n"), text)
            self.assertNotIn("\x1b", text)
            self.assertNotIn("\u009b", text)
            # Through a pipe the same run writes the controls as they came.
            status, out, err = run("quenby", "1", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertTrue(out.startswith(f"1: {ATTACK_RAW}\n".encode()))

    def test_colours_from_the_network_end_with_the_text_that_set_them(self):
        # Concealed, black on black, and red never reset: on a terminal each ends with its cell,
        # its line of Markdown or its title, so the borders, the rows after it and whatever
        # follows the run keep their look; through a pipe the bytes are those of the feed.
        feed = rss_of([("&#27;[8mConcealed (Bash)", PAGE), ("&#27;[30;40mBlack (Go)", PAGE),
                       ("&#27;[31mRed (C)", PAGE), ("Plain (Lua)", PAGE)])
        shown = table("Search results:", [(4, "\x1b[8mConcealed (Bash)\x1b[0m", "Bash"),
                                          (3, "\x1b[30;40mBlack (Go)\x1b[0m", "Go"),
                                          (2, "\x1b[31mRed (C)\x1b[0m", "C"),
                                          (1, "Plain (Lua)", "Lua")])
        page = ('<!DOCTYPE html><article itemtype="http://schema.org/SoftwareSourceCode">'
                "<pre><code>&#27;[30;40mblack\nnext</code></pre></article>")
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", feed)
            self.assertEqual(run_on_terminal("quenby", "", env=sites.env),
                             (0, shown.encode(), b""))
            status, out, err = run("quenby", "", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out, SGR_RESET.sub("", shown).encode())

            sites.write("quenby.com/rss.xml", rss_of([("&#27;[1;31mRed title (Bash)", PAGE)]))
            sites.write("quenby.com/snippet", page)
            status, out, err = run_on_terminal("quenby", "1", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out.decode(), "1: \x1b[1;31mRed title (Bash)\x1b[0m\n\n"
                             "```\n\x1b[30;40mblack\x1b[0m\nnext\n```\n\n"
                             f"### HTML Link\n\n{PAGE}\n\n")
            status, out, err = run("quenby", "1", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out.decode(), "1: \x1b[1;31mRed title (Bash)\n\n"
                             "```\n\x1b[30;40mblack\nnext\n```\n\n"
                             f"### HTML Link\n\n{PAGE}\n\n")

    def test_report_on_standard_error_shows_controls_of_remote_text(self):
        # A reason phrase, and an item's link that the address parser refuses, both quoted.
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "",
                        {"status": 404, "reason": "Not \x1b]0;pwned\x07Found\x1b[2J"})
            assert_fatal(self, run("quenby", "x", env=sites.env),
                         r"http error: 404 Not \x1b]0;pwned\x07Found\x1b[2J")
            sites.write("quenby.com/rss.xml", rss(1, "https://quenby.com/a?&#27;[2J"), {})
            assert_fatal(self, run("quenby", "1", env=sites.env),
                         r'parse "https://quenby.com/a?\x1b[2J": invalid character in query')


class OutputErrorTest(unittest.TestCase):
    def test_failed_write_is_one_fatal_line(self):
        def file_size_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        # (where standard output goes, what limits the run, the cause in the report)
        places = [("/dev/full", None, "No space left on device"),
                  ("a file under a 1000-byte size limit", file_size_limit, "File too large")]
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(50))  # a table of some 2,500 bytes
            sites.write("quenby.com/snippet",
                        SNIPPET_PAGE.replace("<p>", "<p>" + "long text " * 200))
            for (place, limit, cause), term in itertools.product(places, ("hostile", "1")):
                with self.subTest(place=place, term=term), tempfile.TemporaryFile() as file, \
                        open("/dev/full", "wb") as full:
                    p = subprocess.run(["quenby", term], executable=BIN, env=sites.env,
                                       stdout=full if limit is None else file,
                                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                       preexec_fn=limit, timeout=60)
                    self.assertEqual(p.returncode, 1, p.stderr)
                    self.assertEqual(fatal_message(p.stderr), "write error: " + cause)

    def test_closed_standard_descriptors_never_hold_a_socket(self):
        # Started with 0, 1 and 2 closed, the run opens /dev/null there first: while the page
        # is held, no descriptor below 3 is the connection.
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(1))
            sites.write("quenby.com/snippet", SNIPPET_PAGE, {"hold": True})
            for closed in ((0,), (1,), (2,), (0, 1, 2)):
                with self.subTest(closed=closed):
                    sites.clear_log()
                    proc = start("quenby", "1", env=sites.env, stdin=None, stdout=None,
                                 stderr=None, preexec_fn=lambda: [os.close(fd) for fd in closed])
                    wait_for(lambda: ("quenby.com", "/snippet") in sites.requests(),
                             "the held request")
                    held = {fd: os.readlink(f"/proc/{proc.pid}/fd/{fd}") for fd in closed}
                    sites.release()
                    self.assertEqual(proc.wait(timeout=60), 0)
                    self.assertEqual(held, {fd: "/dev/null" for fd in closed})


class ClosedPipeTest(unittest.TestCase):
    def test_reader_that_stops_after_one_line(self):
        # Far more than a pipe holds, so the program is still writing when the reader leaves.
        cases = [("table of 5000 hits", rss(5000), "hostile", b"+---"),
                 ("snippet", rss(1), "1", b"1: Hostile item 0 (Bash)")]
        for name, feed, term, first in cases:
            with self.subTest(name), fake_sites() as sites:
                sites.write("quenby.com/rss.xml", feed)
                sites.write("quenby.com/snippet",
                            SNIPPET_PAGE.replace("<p>", "<p>" + "long text " * 20000))
                # The child gets the default SIGPIPE action, as from a shell.
                proc = subprocess.Popen(["quenby", term], executable=BIN, env=sites.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                line = proc.stdout.readline()
                proc.stdout.close()
                err = proc.stderr.read()
                status = proc.wait(timeout=60)
                proc.stderr.close()
                self.assertTrue(line.startswith(first), line[:80])
                self.assertEqual(status, 0)
                self.assertEqual(err, b"")


if __name__ == "__main__":
    unittest.main()
