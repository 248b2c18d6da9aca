/*
 * Checks how a document's kind is recognised from its first significant byte and its root element,
 * and what parseFeed reports when recognition fails or when the reader rejects what recognition
 * accepted. The detection tests call detectFeedKind alone, so they can cover input that is
 * recognised but would not parse.
 */
#include <gtest/gtest.h>

#include "feed/feed.h"

namespace quenby::feed {
namespace {

// Markup needs to be well formed only up to the root's start tag, so "<rss><channel>" is still
// rss. JSON must begin with one complete object: "{\"items\":[" is unknown, while text after a
// closed object does no harm.
TEST(DetectFeedKind, ByFirstByteAndRootElement) {
  struct row {
    const char* name;
    // Bodies that contain NUL bytes are built with an explicit length, because construction from a
    // plain literal would stop at the first NUL.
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
      {"json with a lone surrogate escape", R"({"title":"\ud800"})", feedKind::jsonFeed},
      {"json with a number beyond a double", R"({"n":1e400})", feedKind::jsonFeed},
      {"cut-off json", "{\"items\":[", feedKind::unknown},
      {"json array", "[1]", feedKind::unknown},
      {"plain text", "hello", feedKind::unknown},
  };
  for (const row& r : rows) EXPECT_EQ(detectFeedKind(r.body), r.kind) << r.name;
}

// Both prologs are one huge comment, so the root is found only if reading goes on past the first
// piece.
TEST(DetectFeedKind, RootFarIntoTheDocument) {
  // A long prolog: the root's start tag lies well past the first piece that is looked at, and a
  // multi-byte character straddles the piece's end.
  std::string latin1 =
      "<?xml version='1.0' encoding='latin1'?><!--" + std::string(300000, '\xE9') + "--><rss/>";
  EXPECT_EQ(detectFeedKind(latin1), feedKind::rss);
  // The "x" makes the opening five bytes long, so each two-byte character starts at an odd offset
  // and a piece of even length ends inside one.
  std::string utf8 = "<!--x";
  for (int i = 0; i < 100000; ++i) utf8 += "\xC3\xA9";
  EXPECT_EQ(detectFeedKind(utf8 + "--><feed/>"), feedKind::atom);
  EXPECT_EQ(detectFeedKind(utf8 + "--><html/>"), feedKind::unknown);
  // A control character that XML forbids, placed just before the root, makes the document
  // malformed before recognition can succeed.
  EXPECT_EQ(detectFeedKind(utf8 + "\x01--><rss/>"), feedKind::unknown);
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
  // This is the XML reader's message and not the detection failure, which proves that the document
  // was recognised as a feed first.
  EXPECT_EQ(r.error, "XML syntax error on line 1: illegal character code U+0000");
}

}  // namespace
}  // namespace quenby::feed
