"""Servers too slow to wait for: each ends the run in the request-failure form.

Apart from the other hostile peers (test_hostile.py), since the case takes a minute: as its own
test it runs beside the others instead of after them.
"""

import unittest

from test_hostile import FEED, SNIPPET_PAGE, assert_request_failure, rss, start
from harness import fake_sites


class SlowPeerTest(unittest.TestCase):
    def test_slow_servers_are_cut_off(self):
        # Under 1 KiB/s for 60 s ends a transfer: one that stalls after the headers, and one
        # that sends a byte a second (which no bound stopped before). Both run at once, so the
        # case costs one stretch of 60 s. The ten-minute bound on a whole request, and the same
        # bounds with small figures, are tested on the client itself (tests/net).
        trickled_page = "https://morvane.com/page"
        with fake_sites() as sites:
            sites.write("quenby.com/rss.xml", rss(2), {"stall": 180})
            sites.write("morvane.com/rss.xml", rss(1, trickled_page))
            sites.write("morvane.com/page", SNIPPET_PAGE, {"pace": [1, 1]})
            runs = [(start("quenby", "item", env=sites.env), FEED),
                    (start("morvane", "1", env=sites.env), trickled_page)]
            for proc, address in runs:
                out, err = proc.communicate(timeout=150)
                assert_request_failure(self, (proc.returncode, out, err), address)


if __name__ == "__main__":
    unittest.main()
