#include "output/output.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace quenby::output {

writeOutcome writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor the caller made non-blocking: wait until it takes more.
      // A wait that fails (refused, out of memory) ends the writing with its cause rather
      // than turning the loop into a spin on the full descriptor.
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&out, 1, -1) < 0 && errno != EINTR)
        return {false, false, std::string("write error: ") + std::strerror(errno)};
      continue;
    }
    if (errno == EPIPE) return {true, true, {}};  // the reader has all it wanted
    return {false, false, std::string("write error: ") + std::strerror(errno)};
  }
  return {};
}

bool standardOutputIsTerminal() {
  // The static keeps the first answer, so redirecting the descriptor later does not change it.
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal;
}

text::keptControls keptOnTerminal(bool tableCell) {
  return {.tab = true, .lineFeed = true, .carriageReturn = tableCell, .sgr = true};
}

std::string_view terminalLines(std::string_view text, std::string& storage) {
  const std::string_view shown = text::showControls(text, keptOnTerminal(false), storage);
  // Only colour and style sequences keep their ESC.
  if (shown.find('\x1b') == std::string_view::npos) return shown;
  std::string ended;
  ended.reserve(shown.size() + 16);
  for (size_t start = 0; start <= shown.size();) {
    size_t end = shown.find('\n', start);
    if (end == std::string_view::npos) end = shown.size();
    const std::string_view line = shown.substr(start, end - start);
    ended += line;
    if (line.find('\x1b') != std::string_view::npos) ended += text::styleReset;
    if (end < shown.size()) ended += '\n';
    start = end + 1;
  }
  storage = std::move(ended);
  return storage;
}

std::string_view shownText(std::string_view text, std::string& storage) {
  if (!standardOutputIsTerminal()) return text;
  return terminalLines(text, storage);
}

}  // namespace quenby::output
