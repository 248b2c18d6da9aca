#include "app/fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "text/text.h"

namespace quenby {

namespace {

// "YYYY/MM/DD HH:MM:SS " into buffer (at least 64 bytes), without allocating once the time zone
// is loaded; returns its length.
size_t formatStamp(char* buffer, size_t size, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // The year has at least four digits; years beyond 9999 simply take more.
  const int n = std::snprintf(buffer, size, "%04lld/%02d/%02d %02d:%02d:%02d ",
                              static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
}

// Writes the pieces with one writev, going on after a partial write; a report that cannot be
// written anywhere is given up, and the process exits all the same.
void writeReport(iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t n = ::writev(STDERR_FILENO, pieces, count);
    if (n <= 0) return;
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
}

[[noreturn]] void onTerminate() noexcept {
  std::string what = "an exception that was not caught";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      fatalOutOfMemory();
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  fatal("internal error: " + what);
}

}  // namespace

std::string formatFatalReport(std::string_view message, std::time_t when) {
  char stamp[64];
  std::string report(stamp, formatStamp(stamp, sizeof stamp, when));
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  report += text::showControls(message, {});
  report += '\n';
  return report;
}

void fatal(std::string_view message) {
  const std::string report = formatFatalReport(message, std::time(nullptr));
  iovec piece{const_cast<char*>(report.data()), report.size()};
  writeReport(&piece, 1);
  ::_exit(1);
}

void fatalOutOfMemory() noexcept {
  char stamp[64];
  static constexpr char message[] = "out of memory\n";
  iovec pieces[2] = {{stamp, formatStamp(stamp, sizeof stamp, std::time(nullptr))},
                     {const_cast<char*>(message), sizeof message - 1}};
  writeReport(pieces, 2);
  ::_exit(1);
}

void reportExhaustionAndUncaughtExceptions() {
  // operator new calls the handler instead of throwing, right where the allocation failed.
  std::set_new_handler([] { fatalOutOfMemory(); });
  std::set_terminate(onTerminate);
}

}  // namespace quenby
