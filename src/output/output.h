// Standard output of the run: the one place the program writes there. Callers hand over texts
// (a table, a snippet); how they reach the descriptor, what a terminal is shown of text from the
// network, and what happens when writing fails, is decided here.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace quenby::output {

// What became of a write: ok when every byte went out or the reader has gone (readerGone: a
// caller writing in pieces stops); otherwise the message for the fatal report, "write error: "
// and the system's words for the cause.
struct writeOutcome {
  bool ok = true;
  bool readerGone = false;
  std::string error;
};

// Writes all of bytes to standard output, looping on partial writes, EINTR and a non-blocking
// descriptor that is full, unbuffered (the fatal report leaves through _exit, so nothing may
// wait in a buffer). A reader that has gone (EPIPE, as after `quenby ... | head -1`) ends the
// writing quietly: the run ends as it would have. Any other failure (a full disk, a device
// error) is returned.
[[nodiscard]] writeOutcome writeStandardOutput(std::string_view bytes);

// Whether standard output is a terminal; asked once, on the first call. The run asks at its
// start, before anything narrows what the process may ask the system.
bool standardOutputIsTerminal();

// What a terminal is shown as it is of text from the network: tab, line feed and colour and
// style sequences, and in a table cell the carriage return, which the table turns into
// overwriting within the cell. Every other control character is shown as "\x1b" and the like.
text::keptControls keptOnTerminal(bool tableCell);

// Text from the network as a terminal is shown it, written as lines: its control characters
// shown (text::showControls with keptOnTerminal(false)), so that it can neither set the window
// title or the clipboard nor move the cursor, and a reset (text::styleReset) at the end of every
// line that holds a colour or style sequence, so that the sequence never reaches past its line.
// Returns text itself when nothing changes, else the shown form, held in storage.
std::string_view terminalLines(std::string_view text, std::string& storage);

// Text from the network as it may reach standard output: terminalLines on a terminal, else text
// as it came, so that scripts and files get the bytes unchanged.
std::string_view shownText(std::string_view text, std::string& storage);

}  // namespace quenby::output
