// The process's confinement: the kernel's limits that the run puts on itself before it reads
// bytes from the network, in two stages. It owns the rules of each stage; when each comes in is
// the run's. A stage the kernel does not offer, or refuses, is left out without a word.
#pragma once

#include <string>
#include <vector>

namespace quenby::sandbox {

// What a stage could put in place; the run itself goes on the same either way.
struct stageOutcome {
  bool noNewPrivileges = false;  // PR_SET_NO_NEW_PRIVS: no set-user-ID or file capability gain
  bool filter = false;           // the stage's seccomp filter is loaded
  int landlockAbi = 0;           // the kernel's Landlock ABI when a ruleset took effect, else 0
};

// The first stage, at start before any download: no new privileges; a seccomp filter that
// refuses the system calls the program makes in no stage (starting programs, tracing other
// processes, kernel modules, namespaces, mounts and the like); and, where the kernel offers
// Landlock, no file written, created or removed anywhere and files read only beneath the paths
// of readable (the HTTP client's trusted roots) and the platform's own: the resolver's files,
// the dynamic loader's cache and NSS modules, the OpenSSL configuration, the time zone, the
// locale and the character-set converters. Paths that do not exist are passed over.
stageOutcome confineBeforeDownloads(const std::vector<std::string>& readable);

// The last stage, after the last download: a second filter that allows only what parsing,
// converting and writing the result need (memory, writes to standard output and standard
// error, poll on a blocked pipe, futex, clocks, rt_sigreturn, rt_sigprocmask, exit), and a
// Landlock layer under which no file can be opened at all. Every other call fails with EPERM.
stageOutcome confineAfterDownloads();

}  // namespace quenby::sandbox
