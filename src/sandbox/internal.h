// The sandbox module's two halves, seen from each other: the seccomp filters (sandbox.cpp) and
// the Landlock rulesets (landlock.cpp).
#pragma once

#include <climits>
#include <string>
#include <vector>

namespace quenby::sandbox {

// Restricts the calling process, where the kernel offers Landlock, to reading beneath readable
// (nothing at all when readable is empty), and to writing, creating and removing nothing, to
// binding no TCP port, and to signalling and reaching abstract sockets of no process outside
// itself. Only the rights of the ABIs up to upToAbi are handled (tests try each ABI's ruleset
// on a newer kernel). Returns the ABI whose rights took effect, or 0 when none did (no
// Landlock, or refused).
int restrictFileAccess(const std::vector<std::string>& readable, int upToAbi = INT_MAX);

// The paths the platform reads by itself while the run downloads and reads the feed: the
// resolver's files, the dynamic loader's cache and the NSS modules that nsswitch.conf names,
// the OpenSSL configuration and the usual homes of trusted roots, the time zone data, the
// locale and the character-set converters (iconv's gconv modules).
std::vector<std::string> platformReadPaths();

}  // namespace quenby::sandbox
