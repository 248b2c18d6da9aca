"""The bundled demo sites through the real binary: what a newcomer sees after `make demo`."""

import os
import subprocess
import unittest

from harness import BIN, REPO, fake_sites, run

SITES = REPO / "demo" / "sites"

SNIPPET_TABLE = b"""\
+----------------------------------------+
| Search results: reverse                |
+---+-------------------------+----------+
| # | TITLE                   | LANGUAGE |
+---+-------------------------+----------+
| 8 | Reverse a list (Bash)   | Bash     |
| 3 | Reverse a list (Python) | Python   |
+---+-------------------------+----------+
"""


class DemoTableTest(unittest.TestCase):
    def test_tables_of_the_three_sites(self):
        with fake_sites(SITES) as sites:
            self.assertEqual(run("quenby", "reverse", env=sites.env), (0, SNIPPET_TABLE, b""))
            # recipes found through their categories; two columns, no language
            status, out, err = run("pantrel", "vegetarian", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertIn(b"| 5 | Green curry with tofu and green beans |\n", out)
            self.assertIn(b"| 1 | Roasted carrot salad with lentils     |\n", out)
            self.assertNotIn(b"LANGUAGE", out)
            status, out, err = run("morvane", "", env=sites.env)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out.count(b"\n| "), 8)  # title, header and six articles


class DemoSnippetTest(unittest.TestCase):
    cases = [
        # name, term, header line, link, text that must show, page chrome that must not
        ("quenby", "5", b"5: List tables (SQL)", b"https://quenby.com/snippets/list-tables-sql/",
         [b"information_schema.tables", b"SHOW TABLES;", b"PostgreSQL"],
         [b"Snippets are free to copy", b"Related", b"Submit one"]),
        ("morvane", "backups", b"6: Backups you can actually restore",
         b"https://morvane.com/articles/backups-you-can-restore.html",
         [b"The three questions", b"rsync -a --delete", b"Hourly snapshot"],
         [b"Subscribe to get new articles", b"Comments are closed", b"Filed under"]),
        ("pantrel", "curry", b"5: Green curry with tofu and green beans",
         b"https://pantrel.com/recipes/green-curry-tofu/",
         [b"coconut milk", b"Thai basil", b"Fry the tofu"],
         [b"All recipes", b"Share this recipe", b"sign up"]),
    ]

    def test_one_item_of_each_site(self):
        with fake_sites(SITES) as sites:
            for name, term, header, link, shown, hidden in self.cases:
                with self.subTest(name=name, term=term):
                    status, out, err = run(name, term, env=sites.env)
                    self.assertEqual((status, err), (0, b""))
                    self.assertTrue(out.startswith(header + b"\n\n"), out[:200])
                    self.assertTrue(out.endswith(b"\n### HTML Link\n\n" + link + b"\n\n"),
                                    out[-200:])
                    for text in shown:
                        self.assertIn(text, out)
                    for text in hidden:
                        self.assertNotIn(text, out)

    def test_demo_script_runs_clean(self):
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env["QUENBY_BIN"] = BIN
        p = subprocess.run([str(REPO / "scripts" / "demo")], env=env, capture_output=True,
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn(b"$ quenby reverse\n" + SNIPPET_TABLE, p.stdout)
        self.assertNotIn(b"exit status", p.stdout)


if __name__ == "__main__":
    unittest.main()
