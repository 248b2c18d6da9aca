// The client's settings as the library takes them. This test is linked with
// --wrap=curl_easy_setopt and --wrap=curl_global_init, so every such call of the client comes
// here first: each setting it makes is recorded, and any one of them, or the library's start,
// can be refused as a library built without the feature would refuse it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "local_server.h"
#include "net/http.h"

namespace {

std::vector<CURLoption> setOptions;  // every option set so far, in order
std::optional<CURLoption> refusedOption;
bool refuseStart = false;

}  // namespace

extern "C" CURLcode __real_curl_easy_setopt(CURL* easy, CURLoption option, ...);
extern "C" CURLcode __real_curl_global_init(long flags);

// The value is passed on as the type the option's number range stands for.
extern "C" CURLcode __wrap_curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  setOptions.push_back(option);
  if (refusedOption == option) return CURLE_UNKNOWN_OPTION;
  va_list value;
  va_start(value, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    code = __real_curl_easy_setopt(easy, option, va_arg(value, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    code = __real_curl_easy_setopt(easy, option, va_arg(value, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    code = __real_curl_easy_setopt(easy, option, va_arg(value, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    code = __real_curl_easy_setopt(easy, option, va_arg(value, curl_off_t));
  else
    code = __real_curl_easy_setopt(easy, option, va_arg(value, void*));
  va_end(value);
  return code;
}

extern "C" CURLcode __wrap_curl_global_init(long flags) {
  return refuseStart ? CURLE_FAILED_INIT : __real_curl_global_init(flags);
}

namespace quenby::net {
namespace {

std::string optionName(CURLoption option) {
  const curl_easyoption* named = curl_easy_option_by_id(option);
  return named != nullptr ? named->name : std::to_string(option);
}

TEST(HttpOptions, RefusedOptionFailsTheRequestBeforeItIsSent) {
  testing::clearProxyEnvironment();
  // Set, so that the certificate settings are made too; a plain-http request reads neither.
  setenv("SSL_CERT_FILE", "/nonexistent/roots.pem", 1);
  setenv("SSL_CERT_DIR", "/nonexistent/roots", 1);
  const testing::localServer server;
  const std::string address = server.url("/agent");

  setOptions.clear();
  const httpResult plain = httpGet(address, "quenby_agent");
  ASSERT_TRUE(plain.ok) << plain.error;
  std::vector<CURLoption> options = setOptions;
  std::sort(options.begin(), options.end());
  options.erase(std::unique(options.begin(), options.end()), options.end());
  // The settings that the client's bounds and checks stand on are among them.
  for (const CURLoption relied :
       {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_SSL_VERIFYPEER,
        CURLOPT_SSL_VERIFYHOST, CURLOPT_CAINFO, CURLOPT_PROXY_CAPATH, CURLOPT_MAXREDIRS,
        CURLOPT_TIMEOUT, CURLOPT_LOW_SPEED_LIMIT, CURLOPT_WRITEFUNCTION, CURLOPT_USERAGENT})
    EXPECT_NE(std::find(options.begin(), options.end(), relied), options.end())
        << optionName(relied);

  for (const CURLoption option : options) {
    SCOPED_TRACE(optionName(option));
    const std::string before = httpGet(server.url("/requests")).response.body;
    refusedOption = option;
    const httpResult got = httpGet(address, "quenby_agent");
    refusedOption.reset();
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "Get \"" + address + "\": cannot set option " + optionName(option) + ": " +
                             curl_easy_strerror(CURLE_UNKNOWN_OPTION));
    // Nothing reached the server between the two counts.
    EXPECT_EQ(std::stoi(httpGet(server.url("/requests")).response.body), std::stoi(before) + 1);
  }
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
}

TEST(HttpOptions, LibraryThatCannotStartFailsEveryRequest) {
  // The library starts once per process: the case runs in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        refuseStart = true;
        const httpResult got = httpGet("http://127.0.0.1:1/feed");
        std::fputs(got.error.c_str(), stderr);
        std::exit(got.ok ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "^Get \"http://127.0.0.1:1/feed\": cannot start the HTTP client: Failed initialization$");
}

}  // namespace
}  // namespace quenby::net
