#!/usr/bin/env python3
"""Deterministic benchmark inputs: real-looking article pages and large feeds.

    gen_inputs.py page SIZE OUT      an article page of about SIZE bytes (1M, 750K, 10M ...)
    gen_inputs.py rss SIZE OUT       an RSS 2.0 feed of about SIZE bytes
    gen_inputs.py atom SIZE OUT      an Atom 1.0 feed of about SIZE bytes

Pages carry the markup blogs and snippet sites emit: navigation and footer around one
<article itemtype="http://schema.org/SoftwareSourceCode"> holding headings, paragraphs with
inline formatting, many links and images, nested lists, code blocks, tables and quotations.
The same seed always gives the same bytes.
"""

import random
import sys
from html import escape

WORDS = ("the a of to and in is it for on with as by that this from at are be or an was "
         "list map sort cache query table index stream buffer thread socket parser token tree "
         "node value key array string number vector module package build release function "
         "closure iterator pattern request response header body cookie session server client "
         "shell script loop branch commit merge deploy config option flag error handler retry "
         "timeout latency memory pointer reference lifetime borrow trait generic macro").split()
LANGS = ("Bash", "SQL", "Lua", "Python", "Go", "Rust", "C++", "JavaScript", "Ruby", "Haskell")


def parse_size(text):
    factor = {"K": 1000, "M": 1000 * 1000}.get(text[-1].upper(), 1)
    return int(float(text[:-1] if factor > 1 else text) * factor)


class Page:
    def __init__(self, rng):
        self.rng = rng

    def words(self, low, high):
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(low, high)))

    def inline(self):
        r = self.rng.random()
        w = self.words(1, 4)
        if r < 0.25:
            return f'<a href="https://example.org/{self.rng.randint(1, 99999)}/{w.replace(" ", "-")}">{w}</a>'
        if r < 0.40:
            return f"<strong>{w}</strong>"
        if r < 0.55:
            return f"<em>{w}</em>"
        if r < 0.70:
            return f"<code>{w.replace(' ', '_')}()</code>"
        if r < 0.80:
            n = self.rng.randint(1, 9999)
            return (f'<img src="/img/{n}.png" alt="{w}" width="640" height="480" '
                    f'loading="lazy" srcset="/img/{n}@2x.png 2x">')
        if r < 0.85:
            return f"<del>{w}</del>"
        return escape(f"{w} & <{w}> *{w}* _x_ [{w}]")

    def paragraph(self):
        parts = []
        for _ in range(self.rng.randint(3, 8)):
            parts.append(self.words(4, 14))
            if self.rng.random() < 0.7:
                parts.append(self.inline())
        return "<p>" + " ".join(parts) + ".</p>\n"

    def item_list(self, depth=0):
        tag = self.rng.choice(("ul", "ol"))
        attrs = ' start="3"' if tag == "ol" and self.rng.random() < 0.2 else ""
        out = [f"<{tag}{attrs}>\n"]
        for _ in range(self.rng.randint(2, 12)):
            out.append("  " * (depth + 1) + "<li>")
            if self.rng.random() < 0.15:
                out.append('<input type="checkbox"' + (" checked" if self.rng.random() < 0.5 else "") + "> ")
            out.append(self.words(2, 10) + " " + self.inline())
            if depth < 2 and self.rng.random() < 0.25:
                out.append("\n" + self.item_list(depth + 1))
            out.append("</li>\n")
        out.append(f"</{tag}>\n")
        return "".join(out)

    def code_block(self):
        lang = self.rng.choice(LANGS).lower().replace("+", "p")
        lines = []
        for i in range(self.rng.randint(4, 30)):
            indent = "    " * self.rng.randint(0, 3)
            lines.append(escape(f"{indent}{self.rng.choice(WORDS)}({self.words(1, 4).replace(' ', ', ')}); // {i} `tick`"))
        return f'<pre><code class="language-{lang}">' + "\n".join(lines) + "</code></pre>\n"

    def table(self):
        cols = self.rng.randint(2, 6)
        out = ["<table>\n<thead><tr>"]
        out += [f'<th align="{self.rng.choice(("left", "right", "center", ""))}">{self.words(1, 2)}</th>'
                for _ in range(cols)]
        out.append("</tr></thead>\n<tbody>\n")
        for _ in range(self.rng.randint(2, 15)):
            out.append("<tr>" + "".join(f"<td>{self.words(1, 5)}</td>" for _ in range(cols)) + "</tr>\n")
        out.append("</tbody>\n</table>\n")
        return "".join(out)

    def quote(self):
        return "<blockquote>" + self.paragraph() + self.paragraph() + "</blockquote>\n"

    def section(self):
        level = self.rng.randint(2, 4)
        out = [f'<h{level} id="s{self.rng.randint(1, 10**6)}">{self.words(2, 7)}</h{level}>\n']
        for _ in range(self.rng.randint(3, 8)):
            r = self.rng.random()
            if r < 0.45:
                out.append(self.paragraph())
            elif r < 0.65:
                out.append(self.item_list())
            elif r < 0.80:
                out.append(self.code_block())
            elif r < 0.90:
                out.append(self.table())
            else:
                out.append(self.quote())
        return "".join(out)


def page(size, rng):
    p = Page(rng)
    head = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
            '<title>Snippets: a long article</title>\n'
            '<link rel="stylesheet" href="/css/site.css">\n'
            '<script>window.dataLayer = window.dataLayer || []; function gtag(){dataLayer.push(arguments);}</script>\n'
            '<style>body { font-family: sans-serif } .nav > li { display: inline }</style>\n'
            '</head>\n<body class="post">\n<header><nav><ul class="nav">'
            + "".join(f'<li><a href="/{w}">{w}</a></li>' for w in WORDS[:12])
            + '</ul></nav></header>\n<main>\n'
            '<article itemscope itemtype="http://schema.org/SoftwareSourceCode">\n'
            '<h1 itemprop="name">A long article</h1>\n')
    tail = ('</article>\n</main>\n<footer><p>&copy; 2026 Snippets. <a href="/about">About</a></p>'
            '<noscript><img src="/pixel.gif" alt=""></noscript></footer>\n'
            '<script src="/js/site.js" defer></script>\n</body>\n</html>\n')
    body = []
    total = len(head) + len(tail)
    while total < size:
        s = p.section()
        body.append(s)
        total += len(s.encode())
    return head + "".join(body) + tail


def rss(size, rng):
    p = Page(rng)
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:content="http://purl.org/rss/1.0/modules/content/">\n'
            '<channel>\n<title>Snippets</title>\n<link>https://quenby.com/</link>\n'
            '<description>Code snippets</description>\n')
    tail = "</channel>\n</rss>\n"
    items, total, n = [], len(head) + len(tail), 0
    while total < size:
        n += 1
        title = f"{p.words(2, 6).capitalize()} ({rng.choice(LANGS)})"
        item = (f"<item>\n<title>{escape(title)}</title>\n<link>https://quenby.com/s/{n}</link>\n"
                f"<guid isPermaLink=\"true\">https://quenby.com/s/{n}</guid>\n"
                f"<pubDate>Mon, 0{n % 9 + 1} Jun 2026 10:00:00 +0000</pubDate>\n"
                f"<category>{rng.choice(WORDS)}</category><category>{rng.choice(WORDS)}</category>\n"
                f"<dc:creator>Author {n % 17}</dc:creator>\n"
                f"<description>{escape(p.paragraph())}</description>\n"
                f"<content:encoded><![CDATA[{p.paragraph()}]]></content:encoded>\n</item>\n")
        items.append(item)
        total += len(item.encode())
    return head + "".join(items) + tail


def atom(size, rng):
    p = Page(rng)
    head = ('<?xml version="1.0" encoding="utf-8"?>\n<feed xmlns="http://www.w3.org/2005/Atom">\n'
            '<title>Snippets</title>\n<id>urn:uuid:60a76c80-d399-11d9-b93C-0003939e0af6</id>\n'
            '<updated>2026-06-01T10:00:00Z</updated>\n')
    tail = "</feed>\n"
    entries, total, n = [], len(head) + len(tail), 0
    while total < size:
        n += 1
        title = f"{p.words(2, 6).capitalize()} ({rng.choice(LANGS)})"
        entry = (f'<entry>\n<title type="text">{escape(title)}</title>\n'
                 f'<link rel="alternate" href="https://quenby.com/s/{n}"/>\n'
                 f'<link rel="self" href="https://quenby.com/s/{n}.atom"/>\n'
                 f"<id>tag:quenby.com,2026:{n}</id>\n<updated>2026-06-01T10:00:00Z</updated>\n"
                 f'<category term="{rng.choice(WORDS)}" label="{rng.choice(WORDS)}"/>\n'
                 f'<summary type="html">{escape(p.paragraph())}</summary>\n</entry>\n')
        entries.append(entry)
        total += len(entry.encode())
    return head + "".join(entries) + tail


def main(argv):
    if len(argv) != 4 or argv[1] not in ("page", "rss", "atom"):
        sys.exit(__doc__)
    kind, size, out = argv[1], parse_size(argv[2]), argv[3]
    rng = random.Random(f"{kind}-{size}")
    text = {"page": page, "rss": rss, "atom": atom}[kind](size, rng)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
