#include <gtest/gtest.h>

#include "feed/feed.h"

namespace quenby::feed {
namespace {

TEST(DetectFeedKind, ByFirstByteAndRootElement) {
  struct row {
    const char* name;
    std::string body;
    feedKind kind;
  } rows[] = {
      {"empty", "", feedKind::unknown},
      {"only skipped bytes", std::string("\x00\t\n\r \xBB\xBF\xEF\xFE\xFF", 10), feedKind::unknown},
      {"rss", "<rss/>", feedKind::rss},
      {"RDF with a prefix", "<rdf:RDF xmlns:rdf='urn:x'/>", feedKind::rss},
      {"atom after prolog",
       "\xEF\xBB\xBF\n<?xml version='1.0'?><!-- c --><!DOCTYPE feed>text<?pi?><feed/>",
       feedKind::atom},
      {"html", "<!DOCTYPE html><html><body></body></html>", feedKind::unknown},
      {"malformed before the root", "<!-- never closed", feedKind::unknown},
      {"no root", "<?xml version='1.0'?>", feedKind::unknown},
      {"malformed after the root is still recognised", "<rss><channel>", feedKind::rss},
      {"unknown character set", "<?xml version='1.0' encoding='nope'?><rss/>", feedKind::unknown},
      {"UTF-16 with BOM", std::string("\xFF\xFE<\0r\0s\0s\0/\0>\0", 14), feedKind::unknown},
      {"UTF-16 without BOM", std::string("<\0r\0s\0s\0/\0>\0", 12), feedKind::unknown},
      {"json", " {\"items\":[]} trailing text", feedKind::jsonFeed},
      {"json after a BOM", "\xEF\xBB\xBF{}", feedKind::jsonFeed},
      {"cut-off json", "{\"items\":[", feedKind::unknown},
      {"json array", "[1]", feedKind::unknown},
      {"plain text", "hello", feedKind::unknown},
  };
  for (const row& r : rows) EXPECT_EQ(detectFeedKind(r.body), r.kind) << r.name;
}

TEST(ParseFeed, UnrecognisedDocumentsFail) {
  feedResult r = parseFeed("<html><body>Moved</body></html>");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to detect feed type");
  EXPECT_EQ(parseFeed("").error, "Failed to detect feed type");
}

TEST(ParseFeed, ReadsFromTheFirstByteSkippedBytesIncluded) {
  // Recognition passes over the NUL; the XML reader, reading from the first byte, does not.
  feedResult r = parseFeed(std::string("\0<rss><channel/></rss>", 23));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "XML syntax error on line 1: illegal character code U+0000");
}

}  // namespace
}  // namespace quenby::feed
