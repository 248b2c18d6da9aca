// The run flow of one invocation: term, profile, feed, search, then the one item or the listing.
#pragma once

namespace quenby {

// Runs the program for an argument vector and returns the exit status of a normal end (0);
// failures end the process inside with the fatal report.
int run(int argc, const char* const* argv);

// The end of the run's network work, right after its last download: the connections are closed
// and the process keeps only what parsing, converting and writing need (the sandbox's last
// stage). From here on nothing is downloaded, opened or started.
void endDownloads();

}  // namespace quenby
