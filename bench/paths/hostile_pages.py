#!/usr/bin/env python3
"""Whole runs of `quenby 1` on hostile pages: time, peak memory and exit status per shape.

    bench/paths/hostile_pages.py BINARY [BINARY ...] [--mb 50] [--shapes i,p,...] [--limit-gb 8]
                                 [--runs 3] [--timeout 300]

Each shape is repeated to about the given size inside the snippet site's content element and
served as the only item of a feed from the end-to-end tests' fake sites (loopback only). Every
run is bounded by an address-space limit (prlimit), so a build that needs more ends there
instead of taking the machine's memory. The table shows the median of three runs and the
bound the runs are held to: 24 times the page plus 64 MB.
"""

import argparse
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "e2e"))
from harness import fake_sites  # noqa: E402

CONTENT = '<article itemtype="http://schema.org/SoftwareSourceCode">'

SHAPES = {
    "i": "<i>",
    "p": "<p>",
    "div": "<div>",
    "span_text": "<span>x",
    "b_i_u_close_b": "<b><i><u></b>",
    "a_b_close_a": "<a><b></a>",
    "table_tr_td_div": "<table><tr><td><div>",
    "nested_tables": "<table><tr><td>",
    "li_text": "<li>x",
    "text_br": "x<br>",
    "comments": "<!--x-->",
    "entities": "&amp;&lt;&gt;",
    "b_text": "<b>x",
    "a_text": "<a>x",
    "cells": "<td>x",
    "options": "<option>x",
    "attributes": "<p a=1 b=2 c=3>",
}


def page(shape, size):
    piece = SHAPES[shape]
    return (CONTENT + piece * (size // len(piece))).encode()


def run(binary, sites, limit, timeout):
    argv = ["prlimit", f"--as={limit}", "/usr/bin/time", "-f", "%M %R", binary, "1"]
    started = time.perf_counter()
    try:
        done = subprocess.run(argv, env=sites.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return timeout, 0, 0, "timeout", f"stopped after {timeout} s"
    wall = time.perf_counter() - started
    lines = done.stderr.decode(errors="replace").strip().splitlines()
    peak_kb, faults = lines[-1].split()[-2:] if lines else ("0", "0")
    message = lines[-2] if len(lines) > 1 else ""
    return wall, int(peak_kb) / 1024, int(faults), done.returncode, message


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--mb", type=float, default=50)
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--limit-gb", type=float, default=8)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=300, help="seconds a run may take")
    args = parser.parse_args()
    size = int(args.mb * 1e6)
    limit = int(args.limit_gb * 2**30)
    print(f"| shape | MB | build | median s | peak MB | bound MB | minor faults | status |")
    print("|---|---:|---|---:|---:|---:|---:|---|")
    with fake_sites() as sites:
        sites.write("quenby.com/rss.xml",
                    '<?xml version="1.0"?><rss version="2.0"><channel><item><title>Page</title>'
                    "<link>https://quenby.com/page.html</link></item></channel></rss>")
        for shape in args.shapes.split(","):
            body = page(shape, size)
            sites.write("quenby.com/page.html", body)
            bound = 24 * len(body) / 2**20 + 64
            for binary in args.binaries:
                results = [run(binary, sites, limit, args.timeout) for _ in range(args.runs)]
                wall = statistics.median(r[0] for r in results)
                peak = max(r[1] for r in results)
                faults = statistics.median(r[2] for r in results)
                status = results[-1][3]
                note = "" if status == 0 else f" ({results[-1][4][:60]})"
                print(f"| {shape} | {len(body) / 1e6:.1f} | {Path(binary).name} | {wall:.2f} | "
                      f"{peak:.0f} | {bound:.0f} | {faults:.0f} | {status}{note} |", flush=True)


if __name__ == "__main__":
    main()
