"""The run from the command line to the output: term, profile choice, exit statuses, streams."""

import unittest
from datetime import datetime, timedelta, timezone
from xml.sax.saxutils import escape

from harness import assert_fatal, base_env, fake_sites, fatal_message, run, run_without_argv


def rss(*items):
    """A small RSS 2.0 feed; each item is a title or (title, link, [categories])."""
    parts = []
    for item in items:
        item = (item,) if isinstance(item, str) else item
        title = item[0]
        link = item[1] if len(item) > 1 else ""
        cats = item[2] if len(item) > 2 else []
        categories = "".join(f"<category>{escape(c)}</category>" for c in cats)
        parts.append(f"<item><title>{escape(title)}</title><link>{escape(link)}</link>"
                     f"{categories}</item>")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>t</title>'
            + "".join(parts) + "</channel></rss>\n")


SNIPPET_PAGE = """<!DOCTYPE html><html><head><title>x</title></head><body>
<nav>menu</nav><article itemtype="http://schema.org/SoftwareSourceCode">
<h1>Only one</h1><p>Body text of the only snippet.</p></article></body></html>"""


class NoTermTest(unittest.TestCase):
    def test_name_alone_is_a_fatal_report_before_any_request(self):
        with fake_sites() as sites:
            sites.write("morvane.com/rss.xml", rss("a", "b"))
            sites.write("quenby.com/rss.xml", rss("a", "b"))
            for name in ("quenby", "morvane", "/usr/bin/pantrel", ""):
                with self.subTest(name=name):
                    assert_fatal(self, run(name, env=sites.env), "No search term")
            self.assertEqual(sites.log(), [])

    def test_report_carries_the_local_time(self):
        # 5 h 45 min east of UTC, as a POSIX rule so that no zone files are needed
        offset = timezone(timedelta(hours=5, minutes=45))
        before = datetime.now(timezone.utc).replace(microsecond=0)
        result = run("quenby", env=base_env(TZ="XST-5:45"))
        after = datetime.now(timezone.utc)
        assert_fatal(self, result, "No search term")
        stamp = datetime.strptime(result[2][:19].decode(), "%Y/%m/%d %H:%M:%S")
        self.assertTrue(before <= stamp.replace(tzinfo=offset) <= after, result[2])

    def test_empty_argument_vector_is_a_fatal_report_before_any_request(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss("a", "b"))
            assert_fatal(self, run_without_argv(sites.env), "No search term")
            self.assertEqual(sites.log(), [])


class FeedRequestTest(unittest.TestCase):
    def test_unreachable_site_is_one_fatal_report(self):
        with fake_sites() as sites:  # no site at all: the proxy refuses the tunnel
            message = assert_fatal(self, run("quenby", "bash", env=sites.env))
            self.assertTrue(message.startswith('Get "https://quenby.com/rss.xml": '), message)
            self.assertEqual([e["host"] for e in sites.log("connect")], ["quenby.com"])
            self.assertEqual(sites.requests(), [])

    def test_invocation_name_chooses_the_site(self):
        # Every feed is a 404, so the run ends at the first request and the log shows the site.
        cases = [
            ("morvane", "morvane.com"),
            ("pantrel", "pantrel.com"),
            ("quenby", "quenby.com"),
            ("tessaly", "quenby.com"),
            ("other", "quenby.com"),
            ("", "quenby.com"),
            ("Morvane", "quenby.com"),  # names compare case-sensitively
            ("PANTREL", "quenby.com"),
            ("/usr/bin/morvane", "quenby.com"),  # the whole name is the key, path included
            ("./pantrel", "quenby.com"),
            ("morvane ", "quenby.com"),
        ]
        with fake_sites() as sites:
            for host in ("morvane.com", "pantrel.com", "quenby.com"):
                sites.site(host)
            for name, host in cases:
                with self.subTest(name=name):
                    sites.clear_log()
                    assert_fatal(self, run(name, "x", env=sites.env), "http error: 404 Not Found")
                    self.assertEqual(sites.requests(), [(host, "/rss.xml")])
                    self.assertEqual([e["user_agent"] for e in sites.log("request")],
                                     ["quenby_agent"])


FEED = rss(
    ("Bash loop (Bash)", "https://quenby.com/s/5", ["shell"]),
    ("bash loop over files (Bash)", "https://quenby.com/s/4", []),
    ("bash  loop with two spaces", "https://quenby.com/s/3", []),
    ("another bash  loop", "https://quenby.com/s/2", []),
    ("Loop in BASH", "https://quenby.com/s/1", ["shell"]),
)
TITLES = [b"Bash loop (Bash)", b"bash loop over files (Bash)", b"bash  loop with two spaces",
          b"another bash  loop", b"Loop in BASH"]


class TermTest(unittest.TestCase):
    def test_words_after_the_name_form_the_term(self):
        cases = [
            # argv words, the title the table repeats, the items listed
            (["bash", "loop"], b"bash loop", [0, 1]),
            (["bash  loop"], b"bash  loop", [2, 3]),  # spaces inside a word stay
            (["bash", ""], b"bash ", [0, 1, 2, 3]),  # an empty word adds one space
            ([""], b"", [0, 1, 2, 3, 4]),  # the empty term lists every item
            (["SHELL"], b"SHELL", [0, 4]),  # shown as typed; categories match too
        ]
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", FEED)
            for words, shown, listed in cases:
                with self.subTest(words=words):
                    sites.clear_log()
                    status, out, err = run("quenby", *words, env=sites.env)
                    self.assertEqual((status, err), (0, b""))
                    self.assertIn(b"Search results: " + shown, out)
                    self.assertEqual([i for i, title in enumerate(TITLES) if title in out], listed)
                    self.assertEqual(sites.requests(), [("quenby.com", "/rss.xml")])


class QuietEndTest(unittest.TestCase):
    def test_nothing_to_show_writes_nothing(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", FEED)
            sites.write("morvane.com/rss.xml", rss())  # a feed without items
            for name, term in [("quenby", "python"), ("quenby", "0"), ("quenby", "-1"),
                               ("quenby", "6"), ("quenby", "-0"), ("morvane", ""),
                               ("morvane", "1")]:
                with self.subTest(name=name, term=term):
                    sites.clear_log()
                    self.assertEqual(run(name, term, env=sites.env), (0, b"", b""))
                    # only the feed was fetched, no item page
                    self.assertEqual(len(sites.requests()), 1)


class OneItemOrTableTest(unittest.TestCase):
    def test_one_item_prints_its_snippet_and_no_table(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(("Only one (Go)", "https://quenby.com/one"),
                                                  ("Other (Go)", "https://quenby.com/two")))
            sites.write("quenby.com/one", SNIPPET_PAGE)
            for term in ("only", "2", "+2", "002"):
                with self.subTest(term=term):
                    sites.clear_log()
                    status, out, err = run("quenby", term, env=sites.env)
                    self.assertEqual((status, err), (0, b""))
                    self.assertIn(b"Body text of the only snippet.", out)
                    self.assertIn(b"https://quenby.com/one", out)
                    self.assertNotIn(b"Search results", out)
                    self.assertEqual(sites.requests(),
                                     [("quenby.com", "/rss.xml"), ("quenby.com", "/one")])

    def test_two_hits_print_only_the_table(self):
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", FEED)
            status, out, err = run("quenby", "loop", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertIn(b"Search results: loop", out)
            self.assertNotIn(b"### HTML Link", out)
            self.assertEqual(sites.requests(), [("quenby.com", "/rss.xml")])


class WidthModeTest(unittest.TestCase):
    def test_locale_of_the_process_decides_the_width_of_ambiguous_letters(self):
        # "Caf\u00e9 (Bash)" holds an ambiguous letter: the title column is 11 columns wide in
        # normal mode and 12 in East Asian mode, which shows in the padding of the other row.
        narrow = b"| 1 | Cafe (Go)   | Go       |\n"
        wide = b"| 1 | Cafe (Go)    | Go       |\n"
        cases = [
            ({"LANG": "C.UTF-8"}, narrow),
            ({"LANG": "ja_JP.UTF-8"}, wide),
            ({"LANG": "en_US.UTF-8", "LC_CTYPE": "zh_CN.GB2312"}, wide),  # LC_CTYPE before LANG
            ({"LANG": "ja_JP.UTF-8", "LC_ALL": "C"}, narrow),  # LC_ALL before both
            ({"LANG": "ja_JP.UTF-8", "QUENBY_EAST_ASIAN_WIDTH": "0"}, narrow),
            ({"LANG": "C", "QUENBY_EAST_ASIAN_WIDTH": "1"}, wide),
        ]
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss("Caf\u00e9 (Bash)", "Cafe (Go)"))
            for variables, line in cases:
                with self.subTest(variables=variables):
                    status, out, err = run("quenby", "caf", env={**sites.env, **variables})
                    self.assertEqual((status, err), (0, b""))
                    self.assertIn(line, out)


class FatalLineTest(unittest.TestCase):
    def test_shape_of_the_fatal_line(self):
        self.assertEqual(fatal_message(b"2026/12/22 05:02:02 No search term\n"), "No search term")
        for bad in (b"2026/12/22 05:02:02 No search term", b"x 2026/12/22 05:02:02 m\n",
                    b"2026/12/22 05:02:02 a\nb\n", b"2026-12-22 05:02:02 m\n"):
            with self.subTest(bad=bad):
                self.assertIsNone(fatal_message(bad))


if __name__ == "__main__":
    unittest.main()
