// The fatal report, the program's one way of reporting a failure: one line on standard error
// with the local date and time, then exit status 1 at once, without normal clean-up.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quenby {

// The report's text: "YYYY/MM/DD HH:MM:SS message", plus a newline unless message ends in one.
std::string formatFatalReport(std::string_view message, std::time_t when);

// Writes the report for the current local time in one write to standard error and ends the
// process with status 1; destructors and atexit handlers do not run.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quenby
