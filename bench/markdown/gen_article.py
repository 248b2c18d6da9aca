#!/usr/bin/env python3
"""Writes a deterministic, real-looking article page of about SIZE bytes for the converter's
benchmark: sections with headings, paragraphs full of inline formatting, links and images,
nested lists, task lists, code blocks, tables and quotations.

usage: gen_article.py SIZE OUTPUT      (SIZE in bytes, with an optional K or M suffix)
"""
import random
import sys

WORDS = ("the of and to in is that for it as with was on be by this are from or an which "
         "parser buffer request thread cache value index stream format layout table column "
         "memory server client feed search result snippet markdown render width string node "
         "element branch commit merge build release config option module library vector "
         "queue token handler socket timeout retry schema field record binary decode encode "
         "über naïve café 東京 データ").split()
LANGS = ["go", "rust", "python", "cpp", "sh", "js", ""]


def words(r, n):
    return " ".join(r.choice(WORDS) for _ in range(n))


def inline(r, n):
    parts = []
    for _ in range(n):
        k = r.random()
        w = words(r, r.randint(1, 3))
        if k < 0.08:
            parts.append(f"<strong>{w}</strong>")
        elif k < 0.14:
            parts.append(f"<em>{w}</em>")
        elif k < 0.20:
            parts.append(f"<code>{r.choice(WORDS)}_{r.randint(0, 99)}()</code>")
        elif k < 0.30:
            parts.append(f'<a href="https://example.test/{r.choice(WORDS)}/{r.randint(1, 9999)}">{w}</a>')
        elif k < 0.33:
            parts.append(f'<img src="/img/{r.randint(1, 999)}.png" alt="{w}">')
        elif k < 0.35:
            parts.append(f"<del>{w}</del>")
        elif k < 0.37:
            parts.append(f"{w} * [note] | x_y")
        else:
            parts.append(w)
    return " ".join(parts)


def code_block(r):
    lang = r.choice(LANGS)
    cls = f' class="language-{lang}"' if lang else ""
    lines = []
    depth = 0
    for _ in range(r.randint(5, 25)):
        lines.append("    " * depth + f"{r.choice(WORDS)}({r.choice(WORDS)}, {r.randint(0, 99)}) &lt; x &amp;&amp; y;")
        depth = max(0, min(4, depth + r.choice((-1, 0, 1))))
    return f"<pre><code{cls}>" + "\n".join(lines) + "</code></pre>\n"


def items(r, depth):
    out = []
    for _ in range(r.randint(2, 6)):
        body = inline(r, r.randint(3, 12))
        if depth < 3 and r.random() < 0.3:
            tag = r.choice(("ul", "ol"))
            body += f"<{tag}>" + items(r, depth + 1) + f"</{tag}>"
        if r.random() < 0.1:
            body = f"<p>{body}</p><p>{inline(r, 5)}</p>"
        out.append(f"<li>{body}</li>")
    return "\n".join(out)


def table(r):
    cols = r.randint(2, 6)
    head = "".join(f"<th>{words(r, 1)}</th>" for _ in range(cols))
    rows = []
    for _ in range(r.randint(3, 15)):
        rows.append("<tr>" + "".join(f"<td>{inline(r, r.randint(1, 4))}</td>" for _ in range(cols)) + "</tr>")
    return f"<table><thead><tr>{head}</tr></thead><tbody>" + "\n".join(rows) + "</tbody></table>\n"


def section(r, number):
    out = [f'<section id="s{number}"><div class="section-body">\n<h2>{number}. {words(r, 4)}</h2>\n']
    for _ in range(r.randint(6, 14)):
        k = r.random()
        if k < 0.45:
            out.append(f"<p>{inline(r, r.randint(20, 60))}</p>\n")
        elif k < 0.60:
            tag = r.choice(("ul", "ol"))
            out.append(f"<{tag}>\n{items(r, 0)}\n</{tag}>\n")
        elif k < 0.72:
            out.append(code_block(r))
        elif k < 0.80:
            out.append(table(r))
        elif k < 0.86:
            out.append(f"<blockquote><p>{inline(r, 20)}</p><p>{inline(r, 10)}</p></blockquote>\n")
        elif k < 0.90:
            tasks = "".join(f'<li><input type="checkbox"{" checked" if r.random() < 0.5 else ""}> {words(r, 4)}</li>' for _ in range(4))
            out.append(f"<ul>{tasks}</ul>\n")
        elif k < 0.95:
            out.append(f"<h3>{words(r, 3)}</h3>\n<div><span>{inline(r, 15)}</span><br>{inline(r, 10)}</div>\n")
        else:
            out.append("<hr>\n")
    out.append("</div></section>\n")
    return "".join(out)


def main():
    size = sys.argv[1].upper()
    target = int(size[:-1]) * {"K": 1 << 10, "M": 1 << 20}[size[-1]] if size[-1] in "KM" else int(size)
    r = random.Random(20261222)
    head = ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Article</title>'
            '<style>body { margin: 0 }</style><script>var analytics = 1;</script></head>\n<body>\n'
            '<nav><a href="/">Home</a> <a href="/about">About</a></nav>\n'
            '<main><div class="container"><div class="row"><div class="article">\n<h1>A long article</h1>\n')
    tail = "</div></div></div></main>\n<footer><p>Footer text</p></footer>\n</body></html>\n"
    parts = [head]
    total = len(head.encode()) + len(tail.encode())
    number = 1
    while total < target:
        s = section(r, number)
        parts.append(s)
        total += len(s.encode())
        number += 1
    parts.append(tail)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    main()
