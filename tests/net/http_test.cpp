/*
 * These tests fetch from a local test server over loopback and check what the HTTP client returns:
 * status, reason, body or the exact error text. Failures follow two forms. An address that does
 * not parse is reported as `parse "address": ...`, while anything that goes wrong later is
 * reported as `Get "address": ...` with the address reached last. The tests in the fixture share
 * one server and one process, so environment variables and open connections carry over from one
 * test to the next. The parse and standard-reason tests at the end need no server.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "local_server.h"

namespace quenby::net {
namespace {

// Holds one server for the whole suite, so counts the server keeps, such as its connections, span
// tests; a test that relies on one compares two readings instead of expecting a fixed number.
class HttpGetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::clearProxyEnvironment();
    server = std::make_unique<testing::localServer>();
  }
  // Ends the server with the suite instead of leaving it to the destruction of statics at process
  // exit.
  static void TearDownTestSuite() { server.reset(); }
  static std::string url(const std::string& path) { return server->url(path); }

  static std::unique_ptr<testing::localServer> server;
};
// Null until SetUpTestSuite has run, and url() dereferences it without a check, so addresses
// cannot be built in static initialisers.
std::unique_ptr<testing::localServer> HttpGetTest::server;

struct statusCase {
  const char* path;
  long status;
  const char* reason;
};

TEST_F(HttpGetTest, StatusAndReasonOfTheFinalResponse) {
  const statusCase cases[] = {
      {"/status/200", 200, "OK"},
      {"/status/404", 404, "Not Found"},
      {"/status/404/Gone%20Fishing", 404, "Gone Fishing"},  // the server's own phrase wins
      {"/status/404/none", 404, "Not Found"},               // no phrase: the standard one
      {"/status/503/empty", 503, "Service Unavailable"},    // an empty phrase likewise
      {"/status/599/none", 599, ""},                        // no standard phrase either
      {"/status/204", 204, "No Content"},
      {"/redirect/1/status/500", 500, "Internal Server Error"},  // not the redirect's "Found"
  };
  for (const statusCase& c : cases) {
    SCOPED_TRACE(c.path);
    const httpResult got = httpGet(url(c.path));
    // An ASSERT leaves the test at the first request that fails, while the EXPECTs below let the
    // remaining cases run.
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.response.status, c.status);
    EXPECT_EQ(got.response.reason, c.reason);
  }
}

// ok tells whether a response arrived, not whether its status is a success: a 404 gives ok with
// status and body filled in.
TEST_F(HttpGetTest, NonSuccessStatusStillCarriesTheBody) {
  const httpResult got = httpGet(url("/status/404"));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.response.body, "status body");
}

// Together with the next test this fixes the bound from both sides: nine redirects succeed, the
// tenth fails.
TEST_F(HttpGetTest, NineRedirectsAreFollowed) {
  const httpResult got = httpGet(url("/redirect/9/agent"), "quenby_agent");
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.response.status, 200);
  // Every request of the chain carries the User-Agent, the last one included.
  EXPECT_EQ(got.response.body, "quenby_agent");
}

TEST_F(HttpGetTest, TenthRedirectFailsWithItsTarget) {
  // /redirect/10 -> /redirect/9 -> ... -> /redirect/1 -> /agent: the tenth redirect points
  // to /agent, which is never requested.
  const httpResult got = httpGet(url("/redirect/10/agent"));
  ASSERT_FALSE(got.ok);
  EXPECT_EQ(got.error, "Get \"" + url("/agent") + "\": stopped after 10 redirects");
}

TEST_F(HttpGetTest, OnlyHttpAndHttpsAreFetched) {
  const httpResult direct = httpGet("file:///etc/passwd");
  ASSERT_FALSE(direct.ok);
  EXPECT_EQ(direct.error, "Get \"file:///etc/passwd\": unsupported scheme \"file\"");

  // A redirect there fails alike, naming the redirect's target.
  for (const std::string scheme : {"file", "ftp", "dict"}) {
    const std::string target = scheme + (scheme == "file" ? ":///etc/passwd" : "://127.0.0.1/x");
    SCOPED_TRACE(target);
    const httpResult redirected = httpGet(url("/to?" + target));
    ASSERT_FALSE(redirected.ok);
    EXPECT_EQ(redirected.error, "Get \"" + target + "\": unsupported scheme \"" + scheme + "\"");
    EXPECT_EQ(redirected.response.body, "");
  }
}

TEST_F(HttpGetTest, UserAgentOnlyWhenGiven) {
  // The order matters: the call with a User-Agent comes first, so that a value left behind by it
  // would show up in the second call.
  EXPECT_EQ(httpGet(url("/agent"), "quenby_agent").response.body, "quenby_agent");
  // The client's defaults carry no User-Agent at all, not even one left from the last call.
  EXPECT_EQ(httpGet(url("/agent")).response.body, "(none)");
}

TEST_F(HttpGetTest, CompressedBodyIsDecoded) {
  const httpResult got = httpGet(url("/gzip"));
  ASSERT_TRUE(got.ok) << got.error;
  std::string expected;
  // The expected text is 9 characters repeated 100 times, 900 bytes in all.
  for (int i = 0; i < 100; ++i) expected += "unpacked ";
  EXPECT_EQ(got.response.body, expected);
}

TEST_F(HttpGetTest, AddressIsSentEncoded) {
  // Spaces become %20 also in the query, and the fragment is never sent.
  const httpResult got = httpGet(url("/target?a b&c=d e#part two"));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.response.body, "/target?a%20b&c=d%20e");
}

TEST_F(HttpGetTest, HostOutsideAsciiIsRequestedInPunycode) {
  // Through the server as a plain proxy, which answers with the host it was asked for.
  setenv("http_proxy", url("").c_str(), 1);
  struct hostCase {
    const char* address;
    const char* sent;
  };
  // In the first case the same letter takes two forms: the host label becomes xn--bcher-kva, while
  // in the query ü becomes its UTF-8 bytes, %c3%bc.
  const hostCase converted[] = {
      {"http://bücher.example/x?q=ü", "proxied xn--bcher-kva.example/x?q=%c3%bc"},
      {"http://BÜCHER.Example/x", "proxied xn--bcher-kva.example/x"},       // mapped to lower case
      {"http://b%C3%BCcher.example/x", "proxied xn--bcher-kva.example/x"},  // decoded first
      {"http://faß.example/", "proxied xn--fa-hia.example/"},               // ß is kept
      {"http://ｘ.example/", "proxied x.example/"},                         // full width: ASCII
  };
  for (const hostCase& c : converted) {
    SCOPED_TRACE(c.address);
    const httpResult got = httpGet(c.address);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.response.body, c.sent);
  }
  // A label that starts with a combining mark, a replacement character: no Punycode form.
  for (const std::string address : {"http://\u0301a.example/x", "http://\ufffd.example/x"}) {
    SCOPED_TRACE(address);
    const httpResult got = httpGet(address);
    ASSERT_FALSE(got.ok);
    EXPECT_EQ(got.error, "Get \"" + address + "\": host name does not convert to Punycode");
  }
  // The variable belongs to the whole process; left set, it would send the requests of later tests
  // through the proxy too.
  unsetenv("http_proxy");
}

TEST_F(HttpGetTest, BrokenTransferNamesTheAddressReachedLast) {
  const httpResult direct = httpGet(url("/truncate"));
  ASSERT_FALSE(direct.ok);
  EXPECT_TRUE(direct.error.starts_with("Get \"" + url("/truncate") + "\": ")) << direct.error;

  // After two redirects the message names /truncate, not the /redirect/2/truncate that was asked
  // for.
  const httpResult redirected = httpGet(url("/redirect/2/truncate"));
  ASSERT_FALSE(redirected.ok);
  EXPECT_TRUE(redirected.error.starts_with("Get \"" + url("/truncate") + "\": "))
      << redirected.error;
}

TEST_F(HttpGetTest, RefusedConnectionIsARequestFailure) {
  // Port 1 on loopback: nothing listens there.
  const httpResult got = httpGet("http://127.0.0.1:1/feed#top");
  ASSERT_FALSE(got.ok);
  EXPECT_TRUE(got.error.starts_with("Get \"http://127.0.0.1:1/feed#top\": ")) << got.error;
  EXPECT_EQ(got.error.find('\n'), std::string::npos);
}

TEST_F(HttpGetTest, LaterRequestsReuseTheConnection) {
  // Makes sure a connection exists before the first count is read. Neither the /agent request nor
  // the second reading of the count may then open another, or the two texts would differ.
  ASSERT_TRUE(httpGet(url("/status/200")).ok);
  const std::string before = httpGet(url("/connections")).response.body;
  ASSERT_TRUE(httpGet(url("/agent"), "quenby_agent").ok);
  EXPECT_EQ(httpGet(url("/connections")).response.body, before);
}

// Small bounds, so that each case ends within seconds; the program's own are checked by size.
constexpr transferLimits small{1000, 10, 1000, 2, 60};

// The limit is inclusive, 1000 bytes pass and 1001 fail, and it counts bytes after decompression,
// so a small compressed body can still exceed it.
TEST_F(HttpGetTest, BodyIsKeptUpToTheLimit) {
  struct limitCase {
    const char* name;
    const char* path;
    bool ok;
  };
  const limitCase cases[] = {
      {"announced, exactly the limit", "/big/1000", true},
      {"announced, one byte more", "/big/1001", false},
      {"announced far beyond, refused before it is read", "/big/3000000000", false},
      {"unannounced, exactly the limit", "/unannounced/1000", true},
      {"unannounced, one byte more", "/unannounced/1001", false},
      {"compressed small, one byte more once decompressed", "/bomb/1001", false},
      {"compressed small, 1 GB once decompressed", "/bomb/1000000000", false},
  };
  for (const limitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const httpResult got = httpGetWithin(url(c.path), {}, small);
    if (c.ok) {
      ASSERT_TRUE(got.ok) << got.error;
      // Each case expected to succeed asks for exactly 1000 bytes, which is why the size can be
      // fixed here.
      EXPECT_EQ(got.response.body.size(), 1000u);
    } else {
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.error, "Get \"" + url(c.path) + "\": response body larger than 1000 bytes");
    }
  }
  // Whole mebibytes, as in the program's limit, are named so.
  transferLimits mebibyte = small;
  // 1 << 20 is 1,048,576 bytes, and the path below asks for one byte more. The redirect in front
  // also shows that this error names the final address.
  mebibyte.bodyBytes = 1 << 20;
  EXPECT_EQ(httpGetWithin(url("/redirect/1/big/1048577"), {}, mebibyte).error,
            "Get \"" + url("/big/1048577") + "\": response body larger than 1 MiB");
  // 256 << 20 is 268,435,456 bytes; comparing the value spares the test a transfer of that size.
  EXPECT_EQ(programLimits.bodyBytes, size_t{256} << 20);
}

TEST_F(HttpGetTest, SlowTransfersEnd) {
  struct slowCase {
    const char* name;
    const char* path;
    transferLimits limits;
    bool ok;
  };
  // Differs from small only in its first bound, 1 MiB in place of 1000.
  const transferLimits floor{1 << 20, 10, 1000, 2, 60};
  transferLimits shortTotal = floor;
  // The speed floor is lowered and the total time cut to 2 seconds, so that the bound on the whole
  // transfer, not the floor, ends the last case.
  shortTotal.lowSpeedBytes = 10;
  shortTotal.totalSeconds = 2;
  const slowCase cases[] = {
      {"above the floor", "/pace/1000/250/12", floor, true},
      {"below the floor for the whole stretch", "/pace/10/100/200", floor, false},
      {"nothing after the headers", "/pace/10/8000/1", floor, false},
      {"above the floor, past the whole bound", "/pace/1000/100/60", shortTotal, false},
  };
  for (const slowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const httpResult got = httpGetWithin(url(c.path), {}, c.limits);
    EXPECT_EQ(got.ok, c.ok) << got.error;
    if (!c.ok) {
      // Only the start of the message is fixed; the reason after it may vary but must stay on one
      // line.
      EXPECT_TRUE(got.error.starts_with("Get \"" + url(c.path) + "\": ")) << got.error;
      EXPECT_EQ(got.error.find('\n'), std::string::npos);
    }
  }
}

// An address and the whole error expected for it, compared exactly.
struct parseCase {
  const char* address;
  const char* error;
};

TEST(HttpGetParse, AddressThatDoesNotParse) {
  const parseCase cases[] = {
      {"example.com/feed", "parse \"example.com/feed\": missing or malformed scheme"},
      {"", "parse \"\": missing or malformed scheme"},
      {"https://", "parse \"https://\": missing host"},
      {"http://a b/", "parse \"http://a b/\": invalid host name"},
      {"https://a.example:99999/", "parse \"https://a.example:99999/\": invalid port"},
      {"https://[::1/", "parse \"https://[::1/\": invalid IPv6 address"},
      // The fragment is left out of the message.
      {"http://a b/#frag", "parse \"http://a b/\": invalid host name"},
  };
  for (const parseCase& c : cases) {
    SCOPED_TRACE(c.address);
    const httpResult got = httpGet(c.address);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, c.error);
  }
}

TEST(HttpGetParse, ControlCharacterIsRefusedAndKeptOffTheMessageLine) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of the second literal; as a plain C string it would end at
  // the NUL, before the y. In both messages the control character appears as a space.
  for (const std::string& address : {"https://a.example/x\ny"s, "https://a.example/x\0y"s}) {
    const httpResult got = httpGet(address);
    ASSERT_FALSE(got.ok);
    EXPECT_TRUE(got.error.starts_with("parse \"https://a.example/x y\": ")) << got.error;
  }
}

// A code without a standard phrase gives an empty string, even 0, which is no HTTP status.
TEST(StandardReason, KnownAndUnknownCodes) {
  EXPECT_EQ(standardReason(200), "OK");
  EXPECT_EQ(standardReason(404), "Not Found");
  EXPECT_EQ(standardReason(308), "Permanent Redirect");
  EXPECT_EQ(standardReason(599), "");
  EXPECT_EQ(standardReason(0), "");
}

}  // namespace
}  // namespace quenby::net
