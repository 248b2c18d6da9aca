#!/usr/bin/env python3
"""Deterministic benchmark inputs: real-looking article pages and large feeds, the one source
of the pages and feeds that every benchmark and bench/compare measure.

    gen_inputs.py page SIZE OUT      an article page of about SIZE bytes (1M, 750K, 10M ...)
    gen_inputs.py rss SIZE OUT       an RSS 2.0 feed of about SIZE bytes
    gen_inputs.py atom SIZE OUT      an Atom 1.0 feed of about SIZE bytes

Pages carry the markup that blogs and snippet sites emit. The head holds metadata, preloads, a
style sheet, structured data and a script whose text looks like markup; a navigation bar and a
search form come before one <article itemtype="http://schema.org/SoftwareSourceCode"> (the
snippet site's content element), and a footer after it. The article is sections of headings,
paragraphs of inline formatting with links, images, character references and characters that
Markdown escapes, nested lists (with task items, paragraphs in items and end tags left out),
code blocks, tables, quotations, figures, comments, nested divs and rules.
The same kind and size always give the same bytes (SIZE counts 1000s: 1M is 1,000,000 bytes).
"""

import random
import sys
from html import escape

WORDS = ("the a of to and in is it for on with as by that this from at are be or an was "
         "list map sort cache query table index stream buffer thread socket parser token tree "
         "node value key array string number vector module package build release function "
         "closure iterator pattern request response header body cookie session server client "
         "shell script loop branch commit merge deploy config option flag error handler retry "
         "timeout latency memory pointer reference lifetime borrow trait generic macro "
         "über naïve café 東京 データ").split()
LANGS = ("Bash", "SQL", "Lua", "Python", "Go", "Rust", "C++", "JavaScript", "Ruby", "Haskell")
REFS = ("&amp;", "&nbsp;", "&#8217;", "&mdash;", "&lt;", "&gt;", "&quot;", "&copy;", "&#x2014;")


def parse_size(text):
    factor = {"K": 1000, "M": 1000 * 1000}.get(text[-1].upper(), 1)
    return int(float(text[:-1] if factor > 1 else text) * factor)


class Page:
    def __init__(self, rng):
        self.rng = rng

    def words(self, low, high):
        return " ".join(self.rng.choice(WORDS) for _ in range(self.rng.randint(low, high)))

    def attrs(self):
        r = self.rng
        out = f' class="{r.choice(WORDS)}-{r.choice(WORDS)} {r.choice(WORDS)}"'
        if r.random() < 0.3:
            out += f' data-track-id="{r.randint(1000, 99999)}"'
        if r.random() < 0.2:
            out += f' aria-label="{self.words(1, 2)}"'
        return out

    def inline(self):
        r = self.rng.random()
        w = self.words(1, 4)
        if r < 0.20:
            return (f'<a href="https://example.org/{self.rng.randint(1, 99999)}/{w.replace(" ", "-")}'
                    f'?utm_source=feed&amp;utm_medium=rss" rel="noopener">{w}</a>')
        if r < 0.32:
            return f"<strong>{w}</strong>"
        if r < 0.44:
            return f"<em>{w}</em>"
        if r < 0.56:
            return f"<code>{w.replace(' ', '_')}()</code>"
        if r < 0.64:
            n = self.rng.randint(1, 9999)
            return (f'<img src="/img/{n}.png" alt="{w}" width="640" height="480" '
                    f'loading="lazy" srcset="/img/{n}@2x.png 2x">')
        if r < 0.68:
            return f"<del>{w}</del>"
        if r < 0.74:
            return f"<span{self.attrs()}>{w}</span>"
        if r < 0.82:
            return self.rng.choice(REFS)
        return escape(f"{w} & <{w}> *{w}* _x_ [{w}] | x_y")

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
            text = self.words(2, 10) + " " + self.inline()
            if self.rng.random() < 0.1:
                text = f"<p>{text}</p><p>{self.words(3, 8)}</p>"
            out.append(text)
            if depth < 3 and self.rng.random() < 0.25:
                out.append("\n" + self.item_list(depth + 1))
            # Some items leave their end tag out, as hand-written pages do.
            out.append("</li>\n" if self.rng.random() < 0.8 else "\n")
        out.append(f"</{tag}>\n")
        return "".join(out)

    def code_block(self):
        lang = self.rng.choice(LANGS + ("",)).lower().replace("+", "p")
        cls = f' class="language-{lang}"' if lang else ""
        lines = []
        for i in range(self.rng.randint(4, 30)):
            indent = "    " * self.rng.randint(0, 3)
            lines.append(escape(f"{indent}{self.rng.choice(WORDS)}({self.words(1, 4).replace(' ', ', ')}); // {i} `tick` a < b && c"))
        return f"<pre><code{cls}>" + "\n".join(lines) + "</code></pre>\n"

    def table(self):
        cols = self.rng.randint(2, 6)
        out = [f"<table{self.attrs()}>\n<thead><tr>"]
        out += [f'<th align="{self.rng.choice(("left", "right", "center", ""))}">{self.words(1, 2)}</th>'
                for _ in range(cols)]
        out.append("</tr></thead>\n<tbody>\n")
        for _ in range(self.rng.randint(2, 15)):
            cells = "".join(f"<td>{self.words(1, 3)} {self.inline() if self.rng.random() < 0.3 else ''}</td>"
                            for _ in range(cols))
            out.append(f"<tr>{cells}</tr>\n")
        out.append("</tbody>\n</table>\n")
        return "".join(out)

    def quote(self):
        return "<blockquote>" + self.paragraph() + self.paragraph() + "</blockquote>\n"

    def figure(self):
        return (f'<figure><img src="/img/{self.rng.randint(1, 999)}.jpg" alt="{self.words(2, 3)}">'
                f"<figcaption>{self.words(3, 8)} {self.inline()}</figcaption></figure>\n")

    def nested_divs(self):
        return (f"<!-- {self.words(3, 6)} -->\n<div{self.attrs()}><div{self.attrs()}>"
                f"{self.paragraph()}</div></div>\n")

    def line_breaks(self):
        return (f"<h3>{self.words(2, 4)}</h3>\n<div><span>{self.words(5, 12)} {self.inline()}</span>"
                f"<br>{self.words(4, 10)}</div>\n")

    def section(self):
        level = self.rng.randint(2, 4)
        out = [f'<section id="s{self.rng.randint(1, 10**6)}">\n'
               f"<h{level}{self.attrs()}>{self.words(2, 7)}</h{level}>\n"]
        for _ in range(self.rng.randint(3, 8)):
            r = self.rng.random()
            if r < 0.40:
                out.append(self.paragraph())
            elif r < 0.57:
                out.append(self.item_list())
            elif r < 0.69:
                out.append(self.code_block())
            elif r < 0.78:
                out.append(self.table())
            elif r < 0.84:
                out.append(self.quote())
            elif r < 0.89:
                out.append(self.figure())
            elif r < 0.94:
                out.append(self.nested_divs())
            elif r < 0.98:
                out.append(self.line_breaks())
            else:
                out.append("<hr>\n")
        out.append("</section>\n")
        return "".join(out)


def head(p):
    r = p.rng
    out = ['<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n',
           '<meta name="viewport" content="width=device-width, initial-scale=1">\n',
           "<title>Snippets: a long article</title>\n"]
    for i in range(12):
        out.append(f'<link rel="preload" href="/static/{r.choice(WORDS)}.{i}.css" as="style">\n')
    out.append("<style>\n")
    for i in range(40):
        out.append(f".{r.choice(WORDS)}-{i} > a:hover {{ color: #{r.randint(0, 0xffffff):06x}; "
                   f"margin: {r.randint(0, 20)}px; content: '<&>'; }}\n")
    out.append("</style>\n")
    out.append('<script type="application/ld+json">{"@context":"https://schema.org",'
               f'"headline":"{p.words(4, 8)}","author":{{"name":"{p.words(2, 2)}"}}}}</script>\n')
    out.append("<script>\nwindow.dataLayer = window.dataLayer || [];\n")
    for i in range(30):
        out.append(f"if (a{i} < b && c > d) {{ dataLayer.push({{'event': '{r.choice(WORDS)}', "
                   f"'id': {i}}}); }} // <!-- not a comment -->\n")
    out.append("</script>\n</head>\n")
    out.append('<body class="post">\n<header><nav><ul class="nav">\n')
    for _ in range(25):
        out.append(f'<li class="menu-item"><a href="/{r.choice(WORDS)}/">{p.words(1, 2)}</a></li>\n')
    out.append('</ul></nav>\n<form action="/search" method="get"><input type="search" name="q" '
               'placeholder="Search&hellip;"><button type="submit">Go</button></form></header>\n')
    out.append('<main>\n<article itemscope itemtype="http://schema.org/SoftwareSourceCode">\n'
               '<h1 itemprop="name">A long article</h1>\n')
    return "".join(out)


def page(size, rng):
    p = Page(rng)
    top = head(p)
    tail = ('</article>\n</main>\n<footer><p>&copy; 2026 Snippets. <a href="/about">About</a></p>'
            '<noscript><img src="/pixel.gif" alt=""></noscript></footer>\n'
            '<script src="/js/site.js" defer></script>\n</body>\n</html>\n')
    body = []
    total = len(top.encode()) + len(tail)
    while total < size:
        s = p.section()
        body.append(s)
        total += len(s.encode())
    return top + "".join(body) + tail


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
