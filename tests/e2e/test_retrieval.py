"""Feed and page retrieval through the fake sites: request, statuses, redirects, TLS, failures."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from xml.sax.saxutils import escape

from harness import assert_fatal, fake_sites, run

FEED_URL = "https://quenby.com/rss.xml"


def rss(*items):
    """A small RSS 2.0 feed; each item is (title, link)."""
    body = "".join(f"<item><title>{escape(t)}</title><link>{escape(l)}</link></item>"
                   for t, l in items)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>t</title>'
            + body + "</channel></rss>\n")


FEED = rss(("First snippet", "https://quenby.com/s/2"),
           ("Second snippet", "https://quenby.com/s/1"))

SNIPPET_PAGE = """<!DOCTYPE html><html><head><title>x</title></head><body>
<article itemtype="http://schema.org/SoftwareSourceCode"><p>Body of the snippet.</p></article>
</body></html>"""

QUIET = (0, b"", b"")  # a term that matches nothing: the feed was read, nothing printed


def redirect_to(location):
    return {"status": 302, "location": location}


class FeedRequestTest(unittest.TestCase):
    def test_feed_request_carries_the_program_user_agent(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "", meta={"status": 404})
            run("quenby", "x", env=sites.env)
            [request] = sites.log("request")
            self.assertEqual((request["method"], request["path"]), ("GET", "/rss.xml"))
            self.assertEqual(request["user_agent"], "quenby_agent")

    def test_status_outside_2xx_is_an_http_error(self):
        cases = [
            # meta of the feed, the fatal message
            ({"status": 404}, "http error: 404 Not Found"),
            ({"status": 404, "reason": ""}, "http error: 404 Not Found"),  # no phrase sent
            ({"status": 500, "reason": "Oops Again"}, "http error: 500 Oops Again"),
            ({"status": 302}, "http error: 302 Found"),  # a redirect without a location
            ({"status": 304}, "http error: 304 Not Modified"),
            ({"status": 599, "reason": ""}, "http error: 599"),  # no phrase, none standard
        ]
        with fake_sites() as sites:
            for meta, message in cases:
                with self.subTest(meta=meta):
                    sites.clear_log()
                    sites.write("quenby.com/rss.xml", FEED, meta=meta)
                    assert_fatal(self, run("quenby", "x", env=sites.env), message)
                    self.assertEqual(sites.requests(), [("quenby.com", "/rss.xml")])

    def test_tenth_redirect_in_a_row_fails_with_its_target(self):
        # rss.xml and nine more make ten redirects; the tenth points at /feed.xml.
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "", meta=redirect_to("/_redirect/9/feed.xml"))
            sites.write("quenby.com/feed.xml", FEED)
            assert_fatal(self, run("quenby", "x", env=sites.env),
                         'Get "https://quenby.com/feed.xml": stopped after 10 redirects')
            self.assertEqual(len(sites.requests()), 10)
            self.assertNotIn(("quenby.com", "/feed.xml"), sites.requests())

    def test_redirect_to_an_unknown_host_names_that_host(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "", meta=redirect_to("https://nowhere.quenby.test/f"))
            message = assert_fatal(self, run("quenby", "x", env=sites.env))
            self.assertTrue(message.startswith('Get "https://nowhere.quenby.test/f": '), message)

    def test_redirect_to_a_local_file_is_refused(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "", meta=redirect_to("file:///etc/passwd"))
            assert_fatal(self, run("quenby", "x", env=sites.env),
                         'Get "file:///etc/passwd": unsupported scheme "file"')

    def test_broken_transfer_fails(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", FEED, meta={"truncate": 40})
            message = assert_fatal(self, run("quenby", "x", env=sites.env))
            self.assertTrue(message.startswith(f'Get "{FEED_URL}": '), message)

    def test_announced_length_far_beyond_the_body_is_a_broken_transfer(self):
        # The client places a body by its announced length; a peer's word must cost nothing.
        for length in ("1000000000", "999999999999999999"):
            with self.subTest(length=length), fake_sites() as sites:
                sites.write("quenby.com/rss.xml", FEED,
                            meta={"headers": {"Content-Length": length}, "close": True})
                message = assert_fatal(self, run("quenby", "x", env=sites.env))
                self.assertTrue(message.startswith(f'Get "{FEED_URL}": '), message)

    def test_broken_transfer_after_redirect_names_the_address_reached(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", "", meta=redirect_to("/moved.xml"))
            sites.write("quenby.com/moved.xml", FEED, meta={"truncate": 40})
            message = assert_fatal(self, run("quenby", "x", env=sites.env))
            self.assertTrue(message.startswith('Get "https://quenby.com/moved.xml": '), message)


class CertificateTest(unittest.TestCase):
    def test_certificate_from_an_untrusted_root_fails(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", FEED)
            env = dict(sites.env)
            del env["SSL_CERT_FILE"]  # the system's roots do not hold the test CA
            message = assert_fatal(self, run("quenby", "x", env=env))
            self.assertTrue(message.startswith(f'Get "{FEED_URL}": '), message)
            self.assertEqual(sites.requests(), [])  # nothing was sent over that tunnel

    def test_certificate_directory_names_trusted_roots(self):
        # SSL_CERT_DIR alone: a hashed directory holding the test CA makes it trusted.
        with fake_sites() as sites, tempfile.TemporaryDirectory() as certs:
            sites.write("quenby.com/rss.xml", "", meta={"status": 404})
            digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", sites.ca],
                                    check=True, capture_output=True, text=True).stdout.strip()
            shutil.copy(sites.ca, Path(certs) / f"{digest}.0")
            env = dict(sites.env)
            del env["SSL_CERT_FILE"]
            env["SSL_CERT_DIR"] = certs
            assert_fatal(self, run("quenby", "x", env=env), "http error: 404 Not Found")


class FeedAndLinkTest(unittest.TestCase):
    def test_accepted_answers_are_read(self):
        cases = [
            # name, fixture files {path: (content, meta)}
            ("plain", {"rss.xml": (FEED, None)}),
            ("other 2xx", {"rss.xml": (FEED, {"status": 203})}),
            ("one redirect", {"rss.xml": ("", redirect_to("/moved.xml")),
                              "moved.xml": (FEED, None)}),
            ("nine redirects", {"rss.xml": ("", redirect_to("/_redirect/8/moved.xml")),
                                "moved.xml": (FEED, None)}),
            ("gzip", {"rss.xml": (FEED, {"gzip": True})}),
            ("bom and blank lines", {"rss.xml": (b"\xef\xbb\xbf\n\r\n\n" + FEED.encode(), None)}),
        ]
        for name, files in cases:
            with self.subTest(name), fake_sites() as sites:
                for path, (content, meta) in files.items():
                    sites.write("quenby.com/" + path, content, meta=meta)
                self.assertEqual(run("quenby", "zzz", env=sites.env), QUIET)
                agents = [e["user_agent"] for e in sites.log("request")]
                self.assertEqual(agents, ["quenby_agent"] * len(agents))  # redirects too

    def test_json_feed_after_a_byte_order_mark_is_read(self):
        feed = '{"version":"https://jsonfeed.org/version/1.1","items":[' \
               '{"title":"First","url":"https://quenby.com/s/2"},{"title":"Second"}]}'
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", b"\xef\xbb\xbf" + feed.encode(),
                        {"content_type": "application/feed+json"})
            status, out, err = run("quenby", "", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertIn(b"| 2 | First  |", out)
            self.assertIn(b"| 1 | Second |", out)
            # A fault after the mark is placed counting its three bytes (10 without them).
            sites.write("quenby.com/rss.xml", b'\xef\xbb\xbf{"items":5}')
            message = assert_fatal(self, run("quenby", "", env=sites.env))
            self.assertTrue(message.startswith('JSON error at offset 13: "items" is a number'),
                            message)

    def test_bodies_that_are_no_feed(self):
        cases = [
            ("empty 204", "", {"status": 204}),
            ("html page", "<!DOCTYPE html><html><body><p>hello</p></body></html>", None),
            ("plain text", "just text\n", None),
        ]
        with fake_sites() as sites:
            for name, content, meta in cases:
                with self.subTest(name):
                    sites.write("quenby.com/rss.xml", content, meta=meta)
                    assert_fatal(self, run("quenby", "x", env=sites.env),
                                 "Failed to detect feed type")

    def test_item_link_to_a_local_file_is_refused(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(("Secrets", "file:///etc/passwd"),
                                                  ("Other", "https://quenby.com/s/1")))
            assert_fatal(self, run("quenby", "2", env=sites.env),
                         'Get "file:///etc/passwd": unsupported scheme "file"')

    def test_item_link_that_does_not_parse_shows_it_without_fragment(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(("Broken", "https://bad host/x#frag"),
                                                  ("Other", "https://quenby.com/s/1")))
            assert_fatal(self, run("quenby", "2", env=sites.env),
                         'parse "https://bad host/x": invalid host name')

    def test_page_on_an_unknown_host_fails(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(("Away", "https://nowhere.quenby.test/s"),
                                                  ("Other", "https://quenby.com/s/1")))
            message = assert_fatal(self, run("quenby", "2", env=sites.env))
            self.assertTrue(message.startswith('Get "https://nowhere.quenby.test/s": '), message)


class InternationalHostTest(unittest.TestCase):
    LINK = "https://bücher.quenby.com/s/1"  # xn--bcher-kva.quenby.com in Punycode

    def test_host_outside_ascii_is_requested_in_punycode_and_printed_as_written(self):
        with fake_sites() as sites:
            # The feed is redirected there, and its item's page is there.
            sites.write("quenby.com/rss.xml", "", redirect_to("https://bücher.quenby.com/rss.xml"))
            sites.write("xn--bcher-kva.quenby.com/rss.xml",
                        rss(("Bücher", self.LINK), ("Other", "https://quenby.com/s/1")))
            sites.write("xn--bcher-kva.quenby.com/s/1", SNIPPET_PAGE)
            status, out, err = run("quenby", "2", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out, "2: Bücher\n\nBody of the snippet.\n\n### HTML Link\n\n"
                             f"{self.LINK}\n\n".encode())
            self.assertEqual(sites.requests(), [("quenby.com", "/rss.xml"),
                                                ("xn--bcher-kva.quenby.com", "/rss.xml"),
                                                ("xn--bcher-kva.quenby.com", "/s/1")])

    def test_host_without_a_punycode_form_is_a_request_failure(self):
        link = "https://\u0301a.quenby.com/s/1"  # a label may not start with a combining mark
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(("Mark", link), ("Other", "https://quenby.com/s/1")))
            assert_fatal(self, run("quenby", "2", env=sites.env),
                         f'Get "{link}": host name does not convert to Punycode')
            self.assertEqual(sites.requests(), [("quenby.com", "/rss.xml")])


class PageRequestTest(unittest.TestCase):
    def test_snippet_run_uses_one_connection_and_no_user_agent_for_the_page(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", FEED)
            sites.write("quenby.com/s/1", SNIPPET_PAGE)
            status, out, err = run("quenby", "1", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertIn(b"Body of the snippet.", out)
            self.assertEqual(sites.requests(), [("quenby.com", "/rss.xml"), ("quenby.com", "/s/1")])
            self.assertEqual([e["host"] for e in sites.log("connect")], ["quenby.com"])
            page = sites.log("request")[1]
            self.assertIsNone(page["user_agent"])


if __name__ == "__main__":
    unittest.main()
