"""Broken peers and a closed output pipe: every one ends in one fatal line or a quiet exit 0.

A server that stalls, cuts the body short or sends a corrupt compressed stream must end the
run with the request-failure form and status 1, before anything reaches standard output. A
reader that closes the pipe early (`quenby TERM | head -1`) is an ignored write error.
"""

import gzip
import re
import subprocess
import unittest

from harness import BIN, assert_fatal, fake_sites, run

FEED = "https://quenby.com/rss.xml"
PAGE = "https://quenby.com/snippet"
SNIPPET_PAGE = ('<!DOCTYPE html><html><body><article itemtype="http://schema.org/'
                'SoftwareSourceCode"><p>Body of the snippet.</p></article></body></html>')


def rss(count, link=PAGE):
    items = "".join(f"<item><title>Hostile item {i} (Bash)</title><link>{link}</link></item>"
                    for i in range(count))
    return f'<?xml version="1.0"?><rss version="2.0"><channel>{items}</channel></rss>'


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

    def test_server_that_stalls_after_the_headers(self):
        # The client gives up after 60 s without a byte; the server would wait longer.
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(2), {"stall": 180})
            result = run("quenby", "item", env=sites.env, timeout=150)
            assert_request_failure(self, result, FEED)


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
