// Runs a program the way a kernel or a container without confinement would: its calls to
// install a seccomp filter or a Landlock ruleset fail as they fail there.
//
//   refuse_confinement enosys|eperm PROGRAM ARGV0 [ARG...]
//
// enosys: a kernel built without either (seccomp and landlock_* give ENOSYS, prctl's
// PR_SET_SECCOMP gives EINVAL); eperm: a container whose own filter forbids both (EPERM).
#include <errno.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "enosys") != 0 && std::strcmp(argv[1], "eperm") != 0)) {
    std::fprintf(stderr, "usage: %s enosys|eperm PROGRAM ARGV0 [ARG...]\n", argv[0]);
    return 2;
  }
  const bool missing = std::strcmp(argv[1], "enosys") == 0;
  const uint32_t absent = SCMP_ACT_ERRNO(missing ? ENOSYS : EPERM);
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (ctx == nullptr) return 2;
  for (const char* name :
       {"seccomp", "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self"})
    seccomp_rule_add(ctx, absent, seccomp_syscall_resolve_name(name), 0);
  seccomp_rule_add(ctx, SCMP_ACT_ERRNO(missing ? EINVAL : EPERM), SCMP_SYS(prctl), 1,
                   SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP));
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || seccomp_load(ctx) != 0) {
    std::perror("refuse_confinement: cannot install the filter");
    return 2;
  }
  seccomp_release(ctx);
  execv(argv[2], argv + 3);
  std::perror("refuse_confinement: cannot start the program");
  return 2;
}
