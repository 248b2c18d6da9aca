#include "app/run.h"

#include <malloc.h>

#include <csignal>
#include <string>

#include "app/fatal.h"
#include "app/feed_search.h"
#include "app/print_table.h"
#include "app/profiles.h"
#include "app/snippet.h"
#include "feed/feed.h"
#include "net/http.h"
#include "output/output.h"
#include "sandbox/sandbox.h"
#include "table/table.h"

namespace quenby {

int run(int argc, const char* const* argv) {
  // A reader that closes the pipe early (quenby ... | head) must not kill the run: the broken
  // pipe becomes a write error that ends the writing quietly. A file grown past the size limit
  // (ulimit -f) becomes a write error too, reported like any other instead of a killed process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // One run builds a few large buffers (the page, its tree, the Markdown) and then exits.
  // Keeping freed memory in the heap instead of handing it back, and growing the heap in big
  // steps, spares the kernel from zeroing fresh pages each time a large string is regrown:
  // about a fifth of a 10 MB page's run.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  // The width of ambiguous characters follows the locale as it is when the process starts.
  table::decideWidthMode();
  // Asked now: the last stage refuses the terminal request that answers it.
  output::standardOutputIsTerminal();
  // Before the first byte arrives from the network, the process gives up what it never needs:
  // starting programs, tracing, writing files, reading any but the few the platform reads.
  sandbox::confineBeforeDownloads(net::trustedRootPaths());

  // No invocation name at all is treated like a name alone: there is no term.
  if (argc <= 1 || argv == nullptr || argv[0] == nullptr) fatal("No search term");

  std::string term;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) term += ' ';
    term += argv[i];
  }
  const searchDestination profile = lookupDestination(argv[0]);

  feed::feedResult feed = feed::fetchFeed(profile.rss);
  if (!feed.ok) fatal(feed.error);

  const searchOutcome found = searchFeed(feed.items, term);
  if (found.selected) {
    // One item is meant, by its number or as the only hit: show its page, which ends the
    // downloads once it has arrived.
    printSnippet(found.selected->id, found.selected->title, found.selected->link, profile);
    return 0;
  }
  // No page follows: the feed was the last download.
  endDownloads();
  if (!found.hits.empty()) printTable(found.hits, term, profile);
  // Otherwise nothing matched, and the run writes nothing at all.
  return 0;
}

void endDownloads() {
  net::closeConnections();
  sandbox::confineAfterDownloads();
}

}  // namespace quenby
