#include "output/output.h"

#include <errno.h>
#include <unistd.h>

namespace quenby::output {

void writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // output errors are not reported
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace quenby::output
