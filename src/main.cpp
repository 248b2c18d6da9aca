#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "app/fatal.h"
#include "app/run.h"

namespace {

// Standard input, output and error closed by the caller are opened on /dev/null, so that no
// socket or file the run opens later takes their number and receives the output or the report.
void openMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself: every lower one is open by now.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
      quenby::fatal("cannot open /dev/null");
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit stops the process's threads by tracing them from a helper, which the
// confinement refuses (ptrace, and every call after the last download), so in the checked
// build the program itself goes without it. The unit tests, which never confine, keep it.
extern "C" int __lsan_is_turned_off() {
  return 1;
}
#endif

int main(int argc, char** argv) {
  openMissingStandardDescriptors();
  // Loaded now, so that reporting an exhausted memory later need not allocate for it.
  tzset();
  quenby::reportExhaustionAndUncaughtExceptions();
  return quenby::run(argc, argv);
}
