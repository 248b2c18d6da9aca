#!/usr/bin/env python3
"""Whole runs of the binary on hostile feeds, pages and peers: time, peak memory, status, output.

    bench/hostile/hostile_run.py BINARY [--only NAME...] [--runs N] [--limit BYTES]

Each shape is generated while it is served by the end-to-end tests' fake sites (loopback only;
nothing is held whole or written to disk), the binary runs under /usr/bin/time with its address
space bounded (--limit, default 8 GB, so that a run gone wrong cannot take the machine), and
one line per shape shows the body B (bytes the program holds, after decompression and the
256 MiB limit), the median wall time, the peak resident memory, its ratio to B, whether it is
within 24 x B + 64 MB, the exit status and the first line of standard error or the size of
standard output. Pairs of shapes 4 x apart show how time grows.
"""

import argparse
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "e2e"))
from harness import fake_sites  # noqa: E402

MIB = 1 << 20
LIMIT = 256 * MIB
FEED_HEAD = '<?xml version="1.0"?><rss version="2.0"><channel>'
FEED_TAIL = "</channel></rss>"
ARTICLE = '<!DOCTYPE html><article itemtype="http://schema.org/SoftwareSourceCode">'
PAGE_FEED = (FEED_HEAD + "<item><title>Page</title><link>https://quenby.com/page</link></item>"
             + FEED_TAIL)


def feed(piece, count, term, head=FEED_HEAD, tail=FEED_TAIL):
    return {"feed": {"repeat": {"head": head, "piece": piece, "count": count, "tail": tail}},
            "args": [term], "body": len(head) + len(piece) * count + len(tail)}


ATOM_HEAD = '<feed xmlns="http://www.w3.org/2005/Atom">'


def page(piece, count, head="", tail=""):
    head = ARTICLE + head
    return {"page": {"repeat": {"head": head, "piece": piece, "count": count, "tail": tail}},
            "args": ["1"], "body": len(head) + len(piece) * count + len(tail)}


# name -> how it is served and run; "body" is B.
SHAPES = {
    "feed 2.5M <item/>, no hit": feed("<item/>", 2_500_000, "nomatch"),
    "feed 10M <item/>, no hit": feed("<item/>", 10_000_000, "nomatch"),
    "feed 2.5M <item/>, quenby \"\"": feed("<item/>", 2_500_000, ""),
    "feed 10M <item/>, quenby \"\"": feed("<item/>", 10_000_000, ""),
    "feed Atom 10M <entry/>, quenby \"\"": feed("<entry/>", 10_000_000, "", ATOM_HEAD, "</feed>"),
    "feed JSON 10M {}, no hit": feed(",{}", 10_000_000 - 1, "nomatch", '{"items":[{}', "]}"),
    "feed JSON 10M {}, quenby \"\"": feed(",{}", 10_000_000 - 1, "", '{"items":[{}', "]}"),
    "feed JSON 1.1 10M {}, quenby \"\"": feed(
        ",{}", 10_000_000 - 1, "", '{"version":"https://jsonfeed.org/version/1.1","items":[{}',
        "]}"),
    "feed JSON 100 MB of [": {
        "feed": {"content_type": "application/json",
                 "repeat": {"head": '{"items":', "piece": "[" * 1024, "count": 100_000}},
        "args": ["x"], "body": 100_000 * 1024 + 9},
    "feed gzip 1 GiB -> 1 MB": {
        "feed": {"gzip": True, "content_type": "application/xml",
                 "repeat": {"head": FEED_HEAD, "piece": " " * 1024, "count": 1 << 20,
                            "tail": FEED_TAIL}},
        "args": ["x"], "body": LIMIT},
    "feed 3 GiB announced": {
        "feed": {"repeat": {"head": FEED_HEAD, "piece": " " * 1024, "count": 3 << 20,
                            "tail": FEED_TAIL}},
        "args": ["x"], "body": 0},
    "feed 3 GiB unannounced": {
        "feed": {"repeat": {"head": FEED_HEAD, "piece": " " * 1024, "count": 3 << 20,
                            "tail": FEED_TAIL, "unannounced": True}},
        "args": ["x"], "body": LIMIT},
    "page 50 MB <i>": page("<i>", 50_000_000 // 3),
    "page 50 MB <p>": page("<p>", 50_000_000 // 3),
    "page 1 MB <b><i><u></b>": page("<b><i><u></b>", 1_000_000 // 13),
    "page 4 MB <b><i><u></b>": page("<b><i><u></b>", 4_000_000 // 13),
    "page 1 MB <a><b></a>": page("<a><b></a>", 1_000_000 // 10),
    "page 4 MB <a><b></a>": page("<a><b></a>", 4_000_000 // 10),
    "page 1 MB <table><tr><td><div>": page("<table><tr><td><div>", 1_000_000 // 20),
    "page 4 MB <table><tr><td><div>": page("<table><tr><td><div>", 4_000_000 // 20),
    "page <a href=x> 100k <div> 10k </a><a>": page("</a><a>", 10_000,
                                                  '<a href="x">' + "<div>" * 100_000),
}


def run_shape(binary, shape, runs, limit, timeout):
    walls, peaks = [], []
    result = None
    with fake_sites() as sites:
        if "feed" in shape:
            sites.write("quenby.com/rss.xml", "", shape["feed"])
        else:
            sites.write("quenby.com/rss.xml", PAGE_FEED)
            sites.write("quenby.com/page", "", shape["page"])
        for _ in range(runs):
            started = time.perf_counter()
            try:
                done = subprocess.run(
                    ["prlimit", f"--as={limit}", "--", "/usr/bin/time", "-f", "%M",
                     binary, *shape["args"]],
                    env=sites.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, timeout=timeout)
            except subprocess.TimeoutExpired:
                return timeout, 0, (None, 0, [f"stopped after {timeout} s"])
            walls.append(time.perf_counter() - started)
            lines = done.stderr.decode("utf-8", "replace").strip().split("\n")
            peaks.append(int(lines[-1]) * 1024)
            result = (done.returncode, len(done.stdout), lines[:-1])
    return statistics.median(walls), max(peaks), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--only", nargs="*", help="names (or parts of names) of shapes to run")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit", type=int, default=8_000_000_000, help="address space bound")
    parser.add_argument("--timeout", type=float, default=300, help="seconds a run may take")
    args = parser.parse_args()
    for name, shape in SHAPES.items():
        if args.only and not any(part in name for part in args.only):
            continue
        wall, peak, (status, out, err) = run_shape(args.binary, shape, args.runs, args.limit,
                                                   args.timeout)
        body = shape["body"]
        bound = 24 * body + 64_000_000
        what = f"{out} bytes out" if not err else err[0][20:][:90]
        ratio = f"{peak / body:5.1f}x B" if body else "   -   "
        print(f"{name:40} B {body / 1e6:7.1f} MB  {wall:7.2f} s  peak {peak / 1e6:7.1f} MB "
              f"{ratio}  {'within' if peak <= bound else 'OVER'}  status {status}  {what}",
              flush=True)


if __name__ == "__main__":
    main()
