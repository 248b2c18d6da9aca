#include "app/fatal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

// Runs the body with TZ set, restoring the process's own zone afterwards.
template <typename Body>
void withZone(const char* zone, Body body) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  body();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace

TEST(FatalReport, StampsLocalTimeAndEndsWithOneNewline) {
  withZone("Europe/Kyiv", [] {
    const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC, 2023-11-15 00:13:20 in Kyiv
    EXPECT_EQ(quenby::formatFatalReport("No search term", when),
              "2023/11/15 00:13:20 No search term\n");
    EXPECT_EQ(quenby::formatFatalReport("ends\n", when), "2023/11/15 00:13:20 ends\n");
    EXPECT_EQ(quenby::formatFatalReport("", when), "2023/11/15 00:13:20 \n");
  });
  withZone("UTC", [] { EXPECT_EQ(quenby::formatFatalReport("x", 0), "1970/01/01 00:00:00 x\n"); });
}

TEST(FatalReport, ShowsTheControlCharactersOfRemoteText) {
  withZone("UTC", [] {
    // A reason phrase or an address can hold anything but a line break; the report shows them.
    EXPECT_EQ(quenby::formatFatalReport("http error: 404 \x1b]0;pwned\x07\x1b[2J", 0),
              "1970/01/01 00:00:00 http error: 404 \\x1b]0;pwned\\x07\\x1b[2J\n");
    EXPECT_EQ(quenby::formatFatalReport("a\nb\r\xC2\x9B\n", 0),
              "1970/01/01 00:00:00 a\\x0ab\\x0d\\x9b\n");
  });
}

TEST(FatalReport, WritesOneLineAndExitsWithStatusOne) {
  EXPECT_EXIT(quenby::fatal("boom"), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} boom\n$");
}

// Reporting that memory ran out must not need memory: the report is the same line all the same.
TEST(FatalReport, OutOfMemoryAndUncaughtExceptionsEndInTheReport) {
  const char* line = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_EXIT(quenby::fatalOutOfMemory(), testing::ExitedWithCode(1),
              std::string(line) + "out of memory\n$");
  EXPECT_EXIT(
      {
        quenby::reportExhaustionAndUncaughtExceptions();
        std::get_new_handler()();
      },
      testing::ExitedWithCode(1), std::string(line) + "out of memory\n$");
  EXPECT_EXIT(
      {
        quenby::reportExhaustionAndUncaughtExceptions();
        try {
          throw std::length_error("vector too long");
        } catch (...) {
          std::terminate();  // as when nothing catches it; the framework would catch it first
        }
      },
      testing::ExitedWithCode(1), std::string(line) + "internal error: vector too long\n$");
}
