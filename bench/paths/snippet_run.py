#!/usr/bin/env python3
"""Whole runs of `quenby 1` on one page, for one or more builds side by side.

    bench/paths/snippet_run.py PAGE BINARY [BINARY ...] [--runs N]

Serves PAGE as the only item of a feed from the end-to-end tests' fake sites (loopback only),
runs each binary N times in turn (after one warm-up round) and prints the median and fastest
wall time, the peak resident memory and the minor page faults (/usr/bin/time) and whether all builds printed the same
bytes. Make a page with bench/gen_inputs.py page 10M PAGE.
"""

import argparse
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests" / "e2e"))
from harness import fake_sites  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", type=Path)
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    walls = {b: [] for b in args.binaries}
    peaks = {b: [] for b in args.binaries}
    faults = {b: [] for b in args.binaries}
    outputs = {}
    with fake_sites() as sites:
        sites.write("quenby.com/rss.xml",
                    '<?xml version="1.0"?><rss version="2.0"><channel><item><title>Bench page</title>'
                    "<link>https://quenby.com/page.html</link></item></channel></rss>")
        sites.write("quenby.com/page.html", args.page.read_bytes())
        for round_ in range(args.runs + 1):
            for binary in args.binaries:
                started = time.perf_counter()
                done = subprocess.run(["/usr/bin/time", "-f", "%M %R", binary, "1"], env=sites.env,
                                      capture_output=True)
                wall = time.perf_counter() - started
                if done.returncode != 0:
                    sys.exit(f"{binary} exited {done.returncode}: {done.stderr[-300:]!r}")
                outputs[binary] = done.stdout
                if round_ > 0:  # the first round warms the caches
                    walls[binary].append(wall)
                    peak_kb, minor = done.stderr.split()[-2:]
                    peaks[binary].append(int(peak_kb) / 1024)
                    faults[binary].append(int(minor))
    for binary in args.binaries:
        print(f"{binary}: median {statistics.median(walls[binary]):.3f} s, "
              f"fastest {min(walls[binary]):.3f} s, peak {max(peaks[binary]):.0f} MB, "
              f"{statistics.median(faults[binary]):.0f} minor faults, "
              f"{len(outputs[binary])} bytes out")
    print("same output:", "yes" if len(set(outputs.values())) == 1 else "NO")


if __name__ == "__main__":
    main()
