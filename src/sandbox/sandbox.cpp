#include "sandbox/sandbox.h"

#include <errno.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <span>

#include "sandbox/internal.h"

namespace quenby::sandbox {

namespace {

// A refused call fails with EPERM rather than ending the process. Whatever makes it then meets
// an ordinary failure, which this program turns into its one fatal line ("write error: ...")
// or, in a library's clean-up at exit, passes over; a process killed by the kernel would end
// without that line, and a library update that adds a harmless late call would kill every
// run. Code that an attacker took over gains nothing by going on: every call it could want is
// refused all the same.
const uint32_t refused = SCMP_ACT_ERRNO(EPERM);

// A system call a filter names, with why it is there.
struct namedCall {
  const char* name;
  const char* why;
};

// The calls of the first stage's filter, which refuses them and allows everything else: none
// is made by the program in any stage, and each reaches beyond the process's own work.
constexpr namedCall neverMade[] = {
    {"execve", "starts another program"},
    {"execveat", "starts another program"},
    {"ptrace", "reads and changes another process"},
    {"process_vm_readv", "reads another process's memory"},
    {"process_vm_writev", "writes another process's memory"},
    {"pidfd_getfd", "takes a descriptor from another process"},
    {"kcmp", "compares the kernel state of other processes"},
    {"move_pages", "moves another process's memory"},
    {"migrate_pages", "moves another process's memory"},
    {"unshare", "new namespaces: the usual first step out of a confinement"},
    {"setns", "enters another process's namespaces"},
    {"mount", "mounts"},
    {"umount2", "unmounts"},
    {"pivot_root", "changes the root"},
    {"chroot", "changes the root"},
    {"fsopen", "mounts, in the new interface"},
    {"fsconfig", "mounts, in the new interface"},
    {"fsmount", "mounts, in the new interface"},
    {"fspick", "mounts, in the new interface"},
    {"move_mount", "mounts, in the new interface"},
    {"open_tree", "mounts, in the new interface"},
    {"mount_setattr", "mounts, in the new interface"},
    {"bpf", "loads programs into the kernel"},
    {"perf_event_open", "a wide kernel interface, often the target of exploits"},
    {"userfaultfd", "lets an exploit pause the kernel inside a copy"},
    {"keyctl", "the kernel's key store"},
    {"add_key", "the kernel's key store"},
    {"request_key", "the kernel's key store"},
    {"io_uring_setup", "performs operations that pass through no filter"},
    {"io_uring_enter", "performs operations that pass through no filter"},
    {"io_uring_register", "performs operations that pass through no filter"},
    {"personality", "the execution domain; can turn address randomisation off"},
    {"kexec_load", "starts another kernel"},
    {"kexec_file_load", "starts another kernel"},
    {"reboot", "reboots"},
    {"init_module", "loads a kernel module"},
    {"finit_module", "loads a kernel module"},
    {"delete_module", "unloads a kernel module"},
    {"swapon", "the system's swap"},
    {"swapoff", "the system's swap"},
    {"acct", "process accounting to a file"},
    {"quotactl", "disk quotas"},
    {"quotactl_fd", "disk quotas"},
    {"iopl", "the machine's I/O ports"},
    {"ioperm", "the machine's I/O ports"},
    {"syslog", "the kernel's log"},
    {"uselib", "loads a library the old way"},
    {"vhangup", "hangs up the terminal"},
    {"nfsservctl", "the NFS server"},
    {"lookup_dcookie", "profiling internals"},
    {"settimeofday", "sets the system clock"},
    {"clock_settime", "sets the system clock"},
    {"clock_adjtime", "sets the system clock"},
    {"adjtimex", "sets the system clock"},
    {"sethostname", "sets the host name"},
    {"setdomainname", "sets the domain name"},
    {"open_by_handle_at", "opens files by handle, past every path check"},
    {"fanotify_init", "watches the whole file system"},
};

// The flags by which clone makes new namespaces, the same step as unshare.
constexpr unsigned long namespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS,
                                            CLONE_NEWIPC, CLONE_NEWUSER,   CLONE_NEWPID,
                                            CLONE_NEWNET};

// Terminal requests that push characters into the terminal's input, to be read and run by
// the shell once the program has ended.
constexpr unsigned long terminalInjection[] = {TIOCSTI, TIOCLINUX};

// The calls of the last stage's filter, which allows them and refuses everything else; write,
// writev, mmap and mprotect are allowed too, with conditions on their arguments.
constexpr namedCall stillNeeded[] = {
    {"brk", "memory: the tree, the Markdown and the table come after the last download"},
    {"munmap", "memory"},
    {"mremap", "memory: a large string that grows"},
    {"madvise", "memory: the allocator hands back what it freed"},
    {"poll", "a full pipe on a non-blocking standard output"},
    {"ppoll", "the same, where the C library waits with ppoll"},
    {"futex", "a lock of the allocator or the C++ runtime"},
    {"clock_gettime", "the fatal report's time, where the vDSO cannot read the clock itself"},
    {"clock_getres", "the same"},
    {"gettimeofday", "the same"},
    {"time", "the same"},
    {"rt_sigreturn", "the return from a signal handler"},
    {"rt_sigprocmask", "the mask the C library sets around some of its work"},
    {"exit", "the end of a thread"},
    {"exit_group", "the end of the run"},
};

// What the sanitizers' runtime of the checked build (ASan and UBSan) adds to the last stage: it
// looks at the signal stack before every call that does not return (the fatal report's _exit),
// and names the thread in a report. The report itself comes without symbols, since the
// runtime can no longer read /proc/self/maps and the binary; it names each frame's file and
// offset instead.
constexpr namedCall sanitizerRuntime[] = {
    {"sigaltstack", "the signal stack, looked at before every call that does not return"},
    {"gettid", "the thread named in a report"},
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Adds a rule with action for each call; a call this libseccomp does not know is one this
// kernel is not asked for either.
void addRules(scmp_filter_ctx ctx, uint32_t action, std::span<const namedCall> calls) {
  for (const namedCall& call : calls) {
    const int number = seccomp_syscall_resolve_name(call.name);
    if (number != __NR_SCMP_ERROR) seccomp_rule_add(ctx, action, number, 0);
  }
}

// Loads ctx over every thread of the process; false when the kernel refuses it.
bool load(scmp_filter_ctx ctx) {
  // A call made in the 32-bit interface is refused like any other, so that it cannot slip
  // past a filter written for the 64-bit numbers.
  seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, refused);
  seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
  const bool loaded = seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return loaded;
}

bool loadFirstFilter() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return false;
  addRules(ctx, refused, neverMade);
  for (const unsigned long flag : namespaceFlags)
    seccomp_rule_add(ctx, refused, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
  // clone3 passes its flags in memory, out of a filter's sight: it fails as if the kernel were
  // older, and the C library starts its threads with clone instead.
  seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  // An equality test leaves its second datum unused; it is written as 0 here and below, so that
  // clang sees every field of the comparison set.
  for (const unsigned long request : terminalInjection)
    seccomp_rule_add(ctx, refused, SCMP_SYS(ioctl), 1, SCMP_A1_32(SCMP_CMP_EQ, request, 0));
  return load(ctx);
}

bool loadLastFilter() {
  scmp_filter_ctx ctx = seccomp_init(refused);
  if (ctx == nullptr) return false;
  addRules(ctx, SCMP_ACT_ALLOW, stillNeeded);
  if (sanitized) addRules(ctx, SCMP_ACT_ALLOW, sanitizerRuntime);
  // Output goes to standard output and the fatal report to standard error; the descriptors of
  // anything else the process has open take nothing.
  for (const scmp_datum_t fd : {STDOUT_FILENO, STDERR_FILENO}) {
    seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, fd, 0));
    seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(writev), 1, SCMP_A0(SCMP_CMP_EQ, fd, 0));
  }
  // Memory that can be executed is never needed once nothing more is loaded.
  seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                   SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                   SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  return load(ctx);
}

bool forbidNewPrivileges() {
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

}  // namespace

stageOutcome confineBeforeDownloads(const std::vector<std::string>& readable) {
  stageOutcome outcome;
  // Without it neither a filter nor a ruleset can be installed by an unprivileged process.
  outcome.noNewPrivileges = forbidNewPrivileges();
  std::vector<std::string> paths = platformReadPaths();
  paths.insert(paths.end(), readable.begin(), readable.end());
  outcome.landlockAbi = restrictFileAccess(paths);
  outcome.filter = loadFirstFilter();
  return outcome;
}

stageOutcome confineAfterDownloads() {
  stageOutcome outcome;
  outcome.noNewPrivileges = forbidNewPrivileges();
  // A layer that reads nothing: should the kernel refuse the filter, still no file opens. It
  // comes first, as the filter refuses Landlock's own calls.
  outcome.landlockAbi = restrictFileAccess({});
  outcome.filter = loadLastFilter();
  return outcome;
}

}  // namespace quenby::sandbox
