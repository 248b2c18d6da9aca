/*
 * Pins down resolveUrl through the fields of its result: ok and url for values that stand alone or
 * resolve against a base, and ok and error for values that cannot be parsed.
 */
#include <gtest/gtest.h>

#include "feed/feed.h"

namespace quenby::feed {
namespace {

TEST(UrlRule, ResolvesNormalisesAndEscapes) {
  struct row {
    const char* value;
    const char* base;
    const char* url;
  } rows[] = {
      {"http://example.com/a", "", "http://example.com/a"},
      {"HTTP://Example.COM/a/./b/../c", "", "http://example.com/a/c"},
      {"%7euser", "", "~user"},
      {"/path", "", "/path"},  // no base: stays relative
      {"x", "http://example.com/dir/file", "http://example.com/dir/x"},
      {"../up", "http://example.com/a/b/", "http://example.com/a/up"},
      {"", "http://example.com/feed.atom", "http://example.com/feed.atom"},
      {"//other.org/p", "https://example.com/", "https://other.org/p"},
      {"x", "relative/base/", "x"},  // a relative base cannot be resolved against
      // Characters that must be escaped come out percent-encoded.
      {"http://example.com/a b", "", "http://example.com/a%20b"},
      {"http://example.com/caf\xC3\xA9?q=\"x\"", "", "http://example.com/caf%C3%A9?q=%22x%22"},
      {"http://example.com/50%", "", "http://example.com/50%25"},
      {"http://example.com/a[1]#f#g", "", "http://example.com/a%5B1%5D#f%23g"},
      {"  http://example.com/  ", "", "http://example.com/"},
      {"tag:example.org,2024:id=1", "", "tag:example.org,2024:id=1"},
  };
  // EXPECT does not leave the test, so the remaining rows still run after a failure; the value in
  // the message tells them apart.
  for (const row& r : rows) {
    urlResult u = resolveUrl(r.value, r.base);
    EXPECT_TRUE(u.ok) << r.value << ": " << u.error;
    EXPECT_EQ(u.url, r.url) << r.value;
  }
}

TEST(UrlRule, FailsOnValuesThatAreNoUrlReference) {
  for (const char* value : {"http://[::1", "http://[zz]/", ":no-scheme"}) {
    urlResult u = resolveUrl(value, "");
    EXPECT_FALSE(u.ok) << value;
    EXPECT_TRUE(u.error.starts_with("parse \"" + std::string(value) + "\": ")) << u.error;
  }
}

TEST(UrlRule, FailureStaysOnOneLine) {
  urlResult u = resolveUrl("http://[\n\"x", "");
  EXPECT_FALSE(u.ok);
  EXPECT_EQ(u.error.find('\n'), std::string::npos) << u.error;
  // In the raw string the backslashes are literal, so the newline and the quote of the input must
  // both appear escaped.
  EXPECT_TRUE(u.error.starts_with(R"(parse "http://[\n\"x": )")) << u.error;
}

}  // namespace
}  // namespace quenby::feed
