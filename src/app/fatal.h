// The fatal report, the program's one way of reporting a failure: one line on standard error
// with the local date and time, then exit status 1 at once, without normal clean-up. Also the
// reports of the failures that have no caller to return to: memory exhausted, and an exception
// that nothing caught.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quenby {

// The report's text: "YYYY/MM/DD HH:MM:SS message" and a newline. A newline that ends message
// is that newline; every other control character of message (remote text such as a reason
// phrase or an address can hold any) is written as "\x1b" and the like, whatever standard
// error is, so the report stays one line and nothing in it reaches a terminal's controls.
std::string formatFatalReport(std::string_view message, std::time_t when);

// Writes the report for the current local time in one write to standard error and ends the
// process with status 1; destructors and atexit handlers do not run.
[[noreturn]] void fatal(std::string_view message);

// The report "out of memory", written without allocating anything: for the new handler, when
// an allocation has just failed. The time zone must have been loaded before (tzset at start).
[[noreturn]] void fatalOutOfMemory() noexcept;

// Makes running out of memory and an exception that nothing caught end in the fatal report
// ("out of memory", "internal error: WHAT") instead of an abort. Called once at start.
void reportExhaustionAndUncaughtExceptions();

}  // namespace quenby
