#include "app/fatal.h"

#include <unistd.h>

#include <cstdio>

namespace quenby {

std::string formatFatalReport(std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  // The year has at least four digits; years beyond 9999 simply take more.
  std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string report = stamp;
  report += message;
  if (message.empty() || message.back() != '\n') report += '\n';
  return report;
}

void fatal(std::string_view message) {
  const std::string report = formatFatalReport(message, std::time(nullptr));
  size_t written = 0;
  while (written < report.size()) {
    const ssize_t n = ::write(STDERR_FILENO, report.data() + written, report.size() - written);
    if (n <= 0) break;  // nowhere left to report to; exit all the same
    written += static_cast<size_t>(n);
  }
  ::_exit(1);
}

}  // namespace quenby
