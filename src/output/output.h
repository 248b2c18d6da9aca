// Standard output of the run: the one place the program writes there. Callers hand over whole
// texts (a table, a snippet); how they reach the descriptor, and what happens when it fails,
// is decided here.
#pragma once

#include <string_view>

namespace quenby::output {

// Writes all of bytes to standard output, looping on partial writes and EINTR, unbuffered (the
// fatal report leaves through _exit, so nothing may wait in a buffer). Write errors (EPIPE
// included) end the writing and are not reported.
void writeStandardOutput(std::string_view bytes);

}  // namespace quenby::output
