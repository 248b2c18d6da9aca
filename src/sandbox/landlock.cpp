#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/internal.h"

namespace quenby::sandbox {

namespace {

// The kernel's Landlock interface, spelled out here because the system headers of the build
// machine may be older than the kernel that runs the program: each ABI adds rights, and a
// right is only handled when the running kernel knows it.
constexpr uint64_t fsReadFile = 1ULL << 2;
constexpr uint64_t fsReadDir = 1ULL << 3;
constexpr uint64_t fsRefer = 1ULL << 13;
constexpr uint64_t fsTruncate = 1ULL << 14;
constexpr uint64_t fsIoctlDev = 1ULL << 15;
constexpr uint64_t netBindTcp = 1ULL << 0;
constexpr uint64_t scopeAbstractUnixSocket = 1ULL << 0;
constexpr uint64_t scopeSignal = 1ULL << 1;
constexpr uint32_t createRulesetVersion = 1U << 0;
constexpr int rulePathBeneath = 1;

// The rights each ABI adds; a ruleset handles those of every row up to the kernel's ABI, so
// that everything the kernel can refuse is refused unless a rule allows it.
struct abiRights {
  int abi;
  uint64_t fs;      // file-system actions
  uint64_t net;     // network actions
  uint64_t scoped;  // reaching outside the process's own domain
};
constexpr abiRights rightsByAbi[] = {
    // Execute, write, read, read a directory, remove a directory or a file, make each kind of
    // file: every right of ABI 1 (bits 0 to 12).
    {1, (1ULL << 13) - 1, 0, 0},
    {2, fsRefer, 0, 0},     // link or rename a file into another directory
    {3, fsTruncate, 0, 0},  // truncate a file
    // Bind a TCP port: the program only connects. Connecting stays unhandled, as proxies and
    // redirects may name any port.
    {4, 0, netBindTcp, 0},
    {5, fsIoctlDev, 0, 0},                             // ioctl on a device opened later
    {6, 0, 0, scopeAbstractUnixSocket | scopeSignal},  // other processes' sockets and signals
};

// Mirrors the kernel's struct landlock_ruleset_attr of ABI 6; older kernels take a prefix.
struct rulesetAttr {
  uint64_t handledFs = 0;
  uint64_t handledNet = 0;
  uint64_t scoped = 0;
};

struct pathBeneathAttr {
  uint64_t allowed;
  int32_t parentFd;
} __attribute__((packed));

int landlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, createRulesetVersion);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

// Read rights beneath path (a directory) or on it (a file); false when it cannot be added.
bool allowReading(int ruleset, const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool added = false;
  if (::fstat(fd, &info) == 0) {
    // The directory right is refused on a file.
    pathBeneathAttr rule{S_ISDIR(info.st_mode) ? fsReadFile | fsReadDir : fsReadFile, fd};
    added = ::syscall(SYS_landlock_add_rule, ruleset, rulePathBeneath, &rule, 0) == 0;
  }
  ::close(fd);
  return added;
}

// The folder of the C library that is loaded, where the NSS modules, the gconv modules and
// the OpenSSL modules of the same system live ("/lib/x86_64-linux-gnu").
std::string libraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&::getaddrinfo), &info) == 0 || info.dli_fname == nullptr)
    return {};
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Each of the folders of a colon-separated list such as GCONV_PATH.
void addList(std::vector<std::string>& paths, const std::string& list) {
  std::stringstream parts(list);
  std::string part;
  while (std::getline(parts, part, ':'))
    if (!part.empty()) paths.push_back(part);
}

// The services that nsswitch.conf names for host names ("files", "mdns4_minimal", "dns"):
// glibc loads libnss_NAME.so.2 for each one that it does not have built in.
std::vector<std::string> hostServices() {
  std::vector<std::string> services;
  std::ifstream conf("/etc/nsswitch.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    if (!(words >> word) || word != "hosts:") continue;
    while (words >> word)
      if (word.front() != '[') services.push_back(word);  // not an action such as [NOTFOUND=return]
  }
  return services;
}

}  // namespace

std::vector<std::string> platformReadPaths() {
  std::vector<std::string> paths = {
      // The resolver and what it consults.
      "/etc/resolv.conf",
      "/etc/hosts",
      "/etc/nsswitch.conf",
      "/etc/gai.conf",
      "/etc/host.conf",
      "/etc/services",
      "/etc/ld.so.cache",  // where dlopen finds the NSS modules
      // OpenSSL's configuration. The folder as a whole holds links into /etc/ssl, whose private
      // keys stay out: a rule follows where a file really is, not the link to it.
      "/usr/lib/ssl",
      "/etc/ssl/openssl.cnf",
      // What the links of a folder of trusted roots such as /etc/ssl/certs point to.
      "/usr/share/ca-certificates",
      "/usr/local/share/ca-certificates",
      // OpenSSL's source of random bytes where getrandom is missing.
      "/dev/urandom",
      // The time zone (loaded at start; kept readable should a library load it again).
      "/etc/localtime",
      "/usr/share/zoneinfo",
      // The locale's files.
      "/usr/lib/locale",
      "/usr/share/locale/locale.alias",
  };
  for (const char* variable : {"OPENSSL_CONF", "HOSTALIASES", "TZDIR", "LOCPATH"}) {
    const std::string value = environment(variable);
    if (!value.empty()) paths.push_back(value);
  }
  addList(paths, environment("GCONV_PATH"));
  const std::string libraries = libraryFolder();
  if (!libraries.empty()) {
    paths.push_back(libraries + "/gconv");         // iconv's converters of other character sets
    paths.push_back(libraries + "/ossl-modules");  // OpenSSL providers a configuration may load
    for (const std::string& service : hostServices())
      paths.push_back(libraries + "/libnss_" + service + ".so.2");
  }
  return paths;
}

int restrictFileAccess(const std::vector<std::string>& readable, int upToAbi) {
  const int abi = std::min(landlockAbi(), upToAbi);
  if (abi < 1) return 0;
  rulesetAttr attr;
  size_t size = sizeof attr.handledFs;
  for (const abiRights& row : rightsByAbi) {
    if (row.abi > abi) break;
    attr.handledFs |= row.fs;
    attr.handledNet |= row.net;
    attr.scoped |= row.scoped;
    // The structure grew with the rights it carries; an older kernel refuses a longer one.
    if (row.net != 0) size = offsetof(rulesetAttr, scoped);
    if (row.scoped != 0) size = sizeof attr;
  }
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (ruleset < 0) return 0;
  for (const std::string& path : readable) allowReading(static_cast<int>(ruleset), path);
  const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(static_cast<int>(ruleset));
  return restricted ? abi : 0;
}

}  // namespace quenby::sandbox
