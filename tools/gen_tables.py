#!/usr/bin/env python3
"""Regenerates every generated table of src/ from the data in data/.

Usage: tools/gen_tables.py           rewrite the tables; exit 1 when one of them changed
       tools/gen_tables.py --check   only compare; exit 1 when a committed table differs

`make tables` runs the first form, and the test suite the second, so a table that no longer
matches its generator or its data fails the build's checks instead of waiting to be noticed.
"""
import difflib
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# generator, its input, the table it writes
TABLES = [
    ("tools/gen_east_asian_width.py", "data/unicode-13.0/EastAsianWidth.txt",
     "src/table/east_asian_width.inc"),
    ("tools/gen_entities.py", "data/html-entities/entities.json", "src/html/entities.inc"),
    ("tools/gen_encodings.py", "data/whatwg-encoding/encodings.json",
     "src/xml/encoding_labels.inc"),
]


def main() -> int:
    check_only = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__.strip().splitlines()[2])
    differing = []
    for generator, source, table in TABLES:
        if not (ROOT / source).is_file():
            sys.exit(f"{source}: missing (the table {table} is generated from it)")
        made = subprocess.run([sys.executable, ROOT / generator, ROOT / source], check=True,
                              capture_output=True).stdout
        committed = (ROOT / table).read_bytes() if (ROOT / table).exists() else b""
        if made == committed:
            print(f"{table}: matches {source}")
            continue
        differing.append(table)
        diff = difflib.unified_diff(committed.decode("utf-8", "replace").splitlines(True),
                                    made.decode("utf-8", "replace").splitlines(True),
                                    table + " (committed)", table + " (generated)", n=1)
        sys.stdout.writelines(list(diff)[:40])
        if not check_only:
            (ROOT / table).write_bytes(made)
            print(f"{table}: rewritten from {source}")
    if differing:
        what = "differs" if len(differing) == 1 else "differ"
        print(f"{', '.join(differing)} {what} from the generated table"
              + ("" if check_only else "; review and commit the rewritten files"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
