"""One item shown in full: its page fetched, the content element found and printed as Markdown."""

import unittest
from xml.sax.saxutils import escape

from harness import assert_fatal, fake_sites, run

MAIN = "morvane.com"     # div itemprop="articleBody text"
RECIPE = "pantrel.com"   # div class="blog-post post-page"
SNIPPETS = "quenby.com"  # article itemtype="http://schema.org/SoftwareSourceCode"

NAME = {MAIN: "morvane", RECIPE: "pantrel", SNIPPETS: "quenby"}


def rss(items):
    """An RSS 2.0 feed of (title, link) pairs, in this order (the first is number N)."""
    parts = "".join(f"<item><title>{escape(t)}</title><link>{escape(l)}</link></item>"
                    for t, l in items)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>t'
            "</title>" + parts + "</channel></rss>\n")


def page(body):
    return f"<!DOCTYPE html><html><head><title>p</title></head><body>{body}</body></html>"


def expected(number, title, markdown, link):
    """The whole standard output of a shown item."""
    return f"{number}: {title}\n\n{markdown}\n\n### HTML Link\n\n{link}\n\n".encode()


def article(inner):
    return page(f'<article itemtype="http://schema.org/SoftwareSourceCode">{inner}</article>')


class PageRequestTest(unittest.TestCase):
    def test_only_status_200_is_accepted(self):
        cases = [
            ({"status": 404}, "Failed with Status code: 404 Not Found"),
            ({"status": 404, "reason": ""}, "Failed with Status code: 404 Not Found"),
            ({"status": 410, "reason": "Long Gone"}, "Failed with Status code: 410 Long Gone"),
            ({"status": 203}, "Failed with Status code: 203 Non-Authoritative Information"),
            ({"status": 206}, "Failed with Status code: 206 Partial Content"),
            ({"status": 204}, "Failed with Status code: 204 No Content"),
            ({"status": 302}, "Failed with Status code: 302 Found"),  # no Location to follow
            ({"status": 500}, "Failed with Status code: 500 Internal Server Error"),
        ]
        with fake_sites() as sites:
            link = f"https://{SNIPPETS}/item"
            sites.write(f"{SNIPPETS}/rss.xml", rss([("Only item", link)]))
            for meta, message in cases:
                with self.subTest(meta=meta):
                    # The body holds the element: the status alone decides.
                    sites.write(f"{SNIPPETS}/item", article("<p>x</p>"), meta=meta)
                    assert_fatal(self, run("quenby", "1", env=sites.env), message)

    def test_failed_request_reports_the_client_text(self):
        cases = [  # (item link, start of the report; the cause is the client's wording)
            ("http://[bad/x#frag", 'parse "http://[bad/x": '),  # shown without its fragment
            ("https://unknown.test/x", 'Get "https://unknown.test/x": '),  # no such site
            # ten redirects in a row: the report names where the tenth one points
            (f"https://{SNIPPETS}/_redirect/10/item",
             f'Get "https://{SNIPPETS}/item": stopped after 10 redirects'),
        ]
        with fake_sites() as sites:
            for link, start in cases:
                with self.subTest(link=link):
                    sites.write(f"{SNIPPETS}/rss.xml", rss([("Only item", link)]))
                    message = assert_fatal(self, run("quenby", "1", env=sites.env))
                    self.assertTrue(message.startswith(start), message)

    def test_body_cut_short_is_a_fatal_report(self):
        with fake_sites() as sites:
            link = f"https://{SNIPPETS}/item"
            sites.write(f"{SNIPPETS}/rss.xml", rss([("Only item", link)]))
            sites.write(f"{SNIPPETS}/item", article("<p>" + "x" * 5000 + "</p>"),
                        meta={"truncate": 100})
            message = assert_fatal(self, run("quenby", "1", env=sites.env))
            self.assertTrue(message.startswith(f'Get "{link}": '), message)

    def test_page_request_carries_no_agent_of_ours(self):
        with fake_sites() as sites:
            link = f"https://{SNIPPETS}/item"
            sites.write(f"{SNIPPETS}/rss.xml", rss([("Only item", link)]))
            sites.write(f"{SNIPPETS}/item", "", meta={"status": 404})
            run("quenby", "1", env=sites.env)
            requests = sites.log("request")
            self.assertEqual([(e["host"], e["path"]) for e in requests],
                             [(SNIPPETS, "/rss.xml"), (SNIPPETS, "/item")])
            self.assertEqual(requests[0]["user_agent"], "quenby_agent")
            self.assertNotIn("quenby_agent", str(requests[1]["headers"]))


class MissingElementTest(unittest.TestCase):
    def test_page_without_the_element(self):
        with fake_sites() as sites:
            sites.write(f"{SNIPPETS}/rss.xml", rss([("Only item", f"https://{SNIPPETS}/item")]))
            sites.write(f"{SNIPPETS}/item", page('<article itemtype="other"><p>x</p></article>'))
            assert_fatal(self, run("quenby", "1", env=sites.env), "Unable to retrieve snippet")


class ShownItemTest(unittest.TestCase):
    def test_single_hit_prints_its_snippet_and_no_table(self):
        with fake_sites() as sites:
            hit = f"https://{SNIPPETS}/sort-map"
            sites.write(f"{SNIPPETS}/rss.xml", rss([
                ("Reverse a list (Bash)", f"https://{SNIPPETS}/reverse"),
                ("Sort a map (Lua)", hit)]))
            sites.write(f"{SNIPPETS}/sort-map", article(
                "<h1>Sort a map</h1>\n<p>Collect the keys, then sort them.</p>"))
            status, out, err = run("quenby", "lua", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            markdown = "# Sort a map\n\nCollect the keys, then sort them."
            self.assertEqual(out, expected(1, "Sort a map (Lua)", markdown, hit))
            self.assertEqual(sites.requests(), [(SNIPPETS, "/rss.xml"), (SNIPPETS, "/sort-map")])

    def test_number_selects_an_item_from_the_end_of_the_feed(self):
        with fake_sites() as sites:
            items = [(f"Item {n}", f"https://{SNIPPETS}/{n}") for n in (3, 2, 1)]
            sites.write(f"{SNIPPETS}/rss.xml", rss(items))
            for n in (3, 2, 1):
                sites.write(f"{SNIPPETS}/{n}", article(f"<p>Page {n}</p>"))
            status, out, _ = run("quenby", "2", env=sites.env)
            self.assertEqual(status, 0)
            self.assertEqual(out, expected(2, "Item 2", "Page 2", f"https://{SNIPPETS}/2"))

    def test_redirected_page_is_searched_and_the_item_link_printed(self):
        with fake_sites() as sites:
            sites.write(f"{SNIPPETS}/moved", article("<p>Arrived</p>"))
            for redirects in (1, 9):  # nine in a row are still followed
                with self.subTest(redirects=redirects):
                    link = f"https://{SNIPPETS}/_redirect/{redirects}/moved"
                    sites.write(f"{SNIPPETS}/rss.xml", rss([("Moved", link)]))
                    self.assertEqual(run("quenby", "1", env=sites.env),
                                     (0, expected(1, "Moved", "Arrived", link), b""))

    def test_title_with_format_characters_prints_unchanged(self):
        title = "100% done: %s %d %n %%"
        with fake_sites() as sites:
            link = f"https://{SNIPPETS}/p?q=%25"
            sites.write(f"{SNIPPETS}/rss.xml", rss([(title, link)]))
            sites.write(f"{SNIPPETS}/p", article("<p>Body</p>"))
            self.assertEqual(run("quenby", "1", env=sites.env),
                             (0, expected(1, title, "Body", link), b""))


# (what, site, page body, Markdown of the element found or None for no match)
LOCATION_CASES = [
    ("last of two siblings", MAIN,
     '<div itemprop="articleBody text"><p>first</p></div>'
     '<div itemprop="articleBody text"><p>second</p></div>', "second"),
    ("inner of two nested", MAIN,
     '<div itemprop="articleBody text"><p>outer</p>'
     '<div itemprop="articleBody text"><p>inner</p></div></div>', "inner"),
    ("tag and attribute name in capitals", MAIN,
     '<DIV ITEMPROP="articleBody text"><P>capitals</P></DIV>', "capitals"),
    ("value written with character references", MAIN,
     '<div itemprop="&#97;rticleBody&#x20;text"><p>decoded</p></div>', "decoded"),
    ("mark not the first attribute", MAIN,
     '<div id="main" class="body" itemprop="articleBody text"><p>later</p></div>', "later"),
    ("value in another case", MAIN, '<div itemprop="articlebody text"><p>x</p></div>', None),
    ("value with an extra space", MAIN, '<div itemprop="articleBody  text"><p>x</p></div>', None),
    ("inside noscript", MAIN,
     '<noscript><div itemprop="articleBody text"><p>x</p></div></noscript>', None),
    ("recipe classes exactly", RECIPE, '<div class="blog-post post-page"><p>recipe</p></div>',
     "recipe"),
    ("recipe classes in other order", RECIPE, '<div class="post-page blog-post"><p>x</p></div>',
     None),
    ("recipe classes with two spaces", RECIPE,
     '<div class="blog-post  post-page"><p>x</p></div>', None),
    ("recipe classes with a third one", RECIPE,
     '<div class="blog-post post-page featured"><p>x</p></div>', None),
    ("empty element", MAIN, '<div itemprop="articleBody text"></div>', ""),
    ("links print as their text, images not at all", MAIN,
     '<div itemprop="articleBody text"><p>See <a href="https://x.test/d">the docs</a>.'
     '<img src="a.png"></p></div>', "See the docs."),
]


class ContentElementTest(unittest.TestCase):
    def test_which_element_is_shown(self):
        with fake_sites() as sites:
            for i, (what, site, body, markdown) in enumerate(LOCATION_CASES):
                with self.subTest(what):
                    link = f"https://{site}/case{i}"
                    sites.write(f"{site}/rss.xml", rss([(what, link)]))
                    sites.write(f"{site}/case{i}", page(body))
                    result = run(NAME[site], "1", env=sites.env)
                    if markdown is None:
                        assert_fatal(self, result, "Unable to retrieve snippet")
                    else:
                        self.assertEqual(result, (0, expected(1, what, markdown, link), b""))


if __name__ == "__main__":
    unittest.main()
