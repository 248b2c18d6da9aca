#!/usr/bin/env python3
"""Checks the test suite as a whole: every test CTest lists has a TIMEOUT of its own, and no test
can end as skipped. A skip reads as success in CTest's summary and in unittest's "OK", so a test
that did not run could hide a regression: a test whose input is missing fails instead.

Usage: check_suite.py CTEST BUILD_DIR SOURCE_DIR
"""
import json
import pathlib
import re
import subprocess
import sys

# GoogleTest's discovery gives every case this expression; GTEST_SKIP itself is refused below.
GTEST_SKIP_EXPRESSION = r"\[  SKIPPED \]"
# A disabled GoogleTest case (DISABLED_ prefix) is listed as "Not Run" and leaves the summary
# at 100 %; an expected failure passes while the code it tests is broken.
SKIPPING_CODE = re.compile(
    r"GTEST_SKIP|unittest\.skip|skipTest\(|SkipTest|SKIP_RETURN_CODE|DISABLED_|expectedFailure")


def listed_problems(ctest: str, build: str) -> list[str]:
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    problems = []
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if not properties.get("TIMEOUT"):
            problems.append(f"{test['name']}: no TIMEOUT")
        if properties.get("DISABLED"):
            problems.append(f"{test['name']}: DISABLED, so it never runs")
        if "SKIP_RETURN_CODE" in properties:
            problems.append(f"{test['name']}: SKIP_RETURN_CODE lets it pass without running")
        skips = properties.get("SKIP_REGULAR_EXPRESSION", [])
        if any(expression != GTEST_SKIP_EXPRESSION for expression in skips):
            problems.append(f"{test['name']}: SKIP_REGULAR_EXPRESSION {skips}")
    return problems


def source_problems(source: pathlib.Path) -> list[str]:
    problems = []
    this = pathlib.Path(__file__).resolve()
    for folder in ("tests", "fuzz"):
        for path in sorted((source / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".py", ".txt") or path.resolve() == this:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if SKIPPING_CODE.search(line):
                    where = path.relative_to(source)
                    problems.append(f"{where}:{number}: a test that can skip: {line.strip()}")
    return problems


def main() -> int:
    ctest, build, source = sys.argv[1:4]
    problems = listed_problems(ctest, build) + source_problems(pathlib.Path(source))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
