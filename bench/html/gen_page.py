#!/usr/bin/env python3
"""Writes a deterministic, real-looking article page of about SIZE bytes for the HTML parser's
benchmark: a head with metadata, inline styles and scripts, a navigation bar, an article of
sections with headings, paragraphs full of inline markup and character references, lists,
figures, tables and code, comments, forms and a footer.

usage: gen_page.py SIZE OUTPUT      (SIZE in bytes, with an optional K or M suffix)
"""
import random
import sys

WORDS = ("the of and to in is that for it as with was on be by this are from or an which "
         "parser buffer request thread cache value index stream format layout table column "
         "memory server client feed search result snippet markdown render width string node "
         "element branch commit merge build release config option module library vector "
         "queue token handler socket timeout retry schema field record binary decode encode "
         "über naïve café 東京 データ").split()
REFS = ["&amp;", "&nbsp;", "&#8217;", "&mdash;", "&lt;", "&gt;", "&quot;", "&copy;", "&#x2014;"]


def words(r, n):
    return " ".join(r.choice(WORDS) for _ in range(n))


def attrs(r):
    out = f' class="{r.choice(WORDS)}-{r.choice(WORDS)} {r.choice(WORDS)}"'
    if r.random() < 0.3:
        out += f' data-track-id="{r.randint(1000, 99999)}"'
    if r.random() < 0.2:
        out += f' aria-label="{words(r, 2)}"'
    return out


def inline(r, n):
    parts = []
    for _ in range(n):
        k = r.random()
        w = words(r, r.randint(1, 4))
        if k < 0.07:
            parts.append(f"<strong>{w}</strong>")
        elif k < 0.13:
            parts.append(f"<em>{w}</em>")
        elif k < 0.18:
            parts.append(f"<code>{r.choice(WORDS)}_{r.randint(0, 99)}()</code>")
        elif k < 0.28:
            parts.append(f'<a href="https://example.test/{r.choice(WORDS)}/{r.randint(1, 9999)}'
                         f'?utm_source=feed&amp;utm_medium=rss" rel="noopener"{attrs(r)}>{w}</a>')
        elif k < 0.30:
            parts.append(f'<img src="/img/{r.randint(1, 999)}.png" alt="{w}" width="640" '
                         f'height="360" loading="lazy">')
        elif k < 0.33:
            parts.append(f'<span{attrs(r)}>{w}</span>')
        elif k < 0.37:
            parts.append(r.choice(REFS))
        else:
            parts.append(w)
    return " ".join(parts)


def head(r):
    out = ['<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n',
           '<meta name="viewport" content="width=device-width, initial-scale=1">\n',
           f'<title>{words(r, 6)}</title>\n']
    for i in range(12):
        out.append(f'<link rel="preload" href="/static/{r.choice(WORDS)}.{i}.css" as="style">\n')
    out.append("<style>\n")
    for i in range(40):
        out.append(f".{r.choice(WORDS)}-{i} > a:hover {{ color: #{r.randint(0, 0xffffff):06x}; "
                   f"margin: {r.randint(0, 20)}px; content: '<&>'; }}\n")
    out.append("</style>\n")
    out.append('<script type="application/ld+json">{"@context":"https://schema.org",'
               f'"headline":"{words(r, 8)}","author":{{"name":"{words(r, 2)}"}}}}</script>\n')
    out.append("<script>\nwindow.dataLayer = window.dataLayer || [];\n")
    for i in range(30):
        out.append(f"if (a{i} < b && c > d) {{ dataLayer.push({{'event': '{r.choice(WORDS)}', "
                   f"'id': {i}}}); }} // <!-- not a comment -->\n")
    out.append("</script>\n</head>\n")
    return "".join(out)


def nav(r):
    out = ['<body class="article-page">\n<header class="site-header"><nav><ul class="menu">\n']
    for _ in range(25):
        out.append(f'<li class="menu-item"><a href="/{r.choice(WORDS)}/">{words(r, 2)}</a></li>\n')
    out.append('</ul></nav>\n<form action="/search" method="get"><input type="search" '
               'name="q" placeholder="Search&hellip;"><button type="submit">Go</button></form>'
               '</header>\n')
    return "".join(out)


def section(r, out):
    out.append(f'<section id="s{r.randint(1, 10**6)}"><h2{attrs(r)}>{words(r, 5)}</h2>\n')
    for _ in range(r.randint(3, 7)):
        k = r.random()
        if k < 0.55:
            out.append(f"<p>{inline(r, r.randint(12, 40))}</p>\n")
        elif k < 0.68:
            tag = r.choice(["ul", "ol"])
            items = "".join(f"<li>{inline(r, r.randint(3, 10))}" +
                            ("</li>" if r.random() < 0.7 else "") + "\n"
                            for _ in range(r.randint(2, 6)))
            out.append(f"<{tag}>\n{items}</{tag}>\n")
        elif k < 0.76:
            code = "\n".join(f"    if (x &lt; {i}) {{ return a &amp;&amp; b; }}" for i in range(r.randint(3, 12)))
            out.append(f'<pre><code class="language-cpp">\n{code}\n</code></pre>\n')
        elif k < 0.84:
            rows = "".join("<tr>" + "".join(f"<td>{inline(r, 2)}</td>" for _ in range(4)) + "</tr>\n"
                           for _ in range(r.randint(2, 8)))
            out.append(f"<table{attrs(r)}><thead><tr><th>a</th><th>b</th><th>c</th><th>d</th>"
                       f"</tr></thead><tbody>\n{rows}</tbody></table>\n")
        elif k < 0.90:
            out.append(f'<figure><img src="/img/{r.randint(1, 999)}.jpg" alt="{words(r, 3)}">'
                       f"<figcaption>{inline(r, 8)}</figcaption></figure>\n")
        elif k < 0.95:
            out.append(f"<blockquote><p>{inline(r, 20)}</p></blockquote>\n")
        else:
            out.append(f"<!-- {words(r, 6)} -->\n<div{attrs(r)}><div{attrs(r)}>"
                       f"<p>{inline(r, 10)}</p></div></div>\n")
    out.append("</section>\n")


def main():
    size_arg = sys.argv[1]
    factor = {"K": 1024, "M": 1024 * 1024}.get(size_arg[-1].upper(), 1)
    size = int(size_arg.rstrip("KkMm")) * factor
    r = random.Random(20261222)
    out = [head(r), nav(r), f'<main><article class="post" itemprop="articleBody">\n'
           f'<h1>{words(r, 7)}</h1>\n']
    length = sum(len(s) for s in out)
    while length < size - 4096:
        part = []
        section(r, part)
        out.extend(part)
        length += sum(len(s.encode()) for s in part)
    out.append('</article></main>\n<footer class="site-footer"><p>&copy; 2026 '
               f'{words(r, 3)}</p></footer>\n<script src="/static/app.js" defer></script>\n'
               "</body>\n</html>\n")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
