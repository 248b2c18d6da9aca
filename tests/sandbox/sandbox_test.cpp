#include "sandbox/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "sandbox/internal.h"

namespace quenby::sandbox {
namespace {

namespace fs = std::filesystem;

// What the child says goes straight to the pipe: it leaves through _exit, past any buffer.
void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// Runs body in a child process whose standard output is a pipe, and returns what it wrote.
// The child ends with _exit after body, so nothing of the test framework runs in it twice.
std::string inChild(const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += "child ended with status " + std::to_string(status) + "\n";
  return out;
}

// The error number an attempt ends in, "0" when it succeeds.
std::string outcome(bool succeeded) {
  return succeeded ? "0" : std::string(strerrorname_np(errno));
}

// Says "NAME 0" for an attempt that succeeded, else "NAME ERRNO".
void line(const char* name, bool succeeded) {
  say(std::string(name) + " " + outcome(succeeded));
}

// A scratch folder with a file that stands for the user's own (~/.ssh and the like), and a
// listening socket on the loopback interface to connect to.
struct fixture {
  fs::path folder = fs::temp_directory_path() / ("quenby-sandbox-" + std::to_string(::getpid()));
  fs::path secret = folder / "id_ed25519";
  fs::path named = folder / "roots" / "ca.pem";  // a file the caller names as readable
  int listener = -1;
  sockaddr_in address{};

  fixture() {
    fs::create_directories(named.parent_path());
    std::ofstream(secret) << "private\n";
    std::ofstream(named) << "roots\n";
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener, 8);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  }
  ~fixture() {
    ::close(listener);
    fs::remove_all(folder);
  }
};

// Every attempt the tests make, by name, each printed as "NAME ERRNO".
void attempt(const fixture& f, int openSocket, int otherDescriptor) {
  line("read /etc/hosts", ::open("/etc/hosts", O_RDONLY) >= 0);
  line("read the user's file", ::open(f.secret.c_str(), O_RDONLY) >= 0);
  line("read a named file", ::open(f.named.c_str(), O_RDONLY) >= 0);
  line("create a file",
       ::open((f.folder / "new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) >= 0);
  line("write a file", ::open(f.secret.c_str(), O_WRONLY) >= 0);
  const char* const trueArgs[] = {"true", nullptr};
  line("start a program", ::execv("/bin/true", const_cast<char* const*>(trueArgs)) == 0);
  const int fresh = ::socket(AF_INET, SOCK_STREAM, 0);
  line("connect", fresh >= 0 && ::connect(fresh, reinterpret_cast<const sockaddr*>(&f.address),
                                          sizeof f.address) == 0);
  line("connect an open socket",
       ::connect(openSocket, reinterpret_cast<const sockaddr*>(&f.address), sizeof f.address) == 0);
  line("trace", ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0);
  line("make a user namespace", ::unshare(CLONE_NEWUSER) == 0);
  line("write to another descriptor", ::write(otherDescriptor, "x", 1) == 1);
  void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  line("map executable memory", code != MAP_FAILED);
  // A large block: the allocator maps memory of its own for it.
  char* block = static_cast<char*>(std::malloc(size_t{64} << 20));
  if (block != nullptr) std::memset(block, 1, size_t{64} << 20);
  line("allocate 64 MiB", block != nullptr);
  std::free(block);
}

std::map<std::string, std::string> parse(const std::string& out) {
  std::map<std::string, std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    const size_t space = line.rfind(' ');
    lines[line.substr(0, space)] = line.substr(space + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Each stage in a child of its own; what it allowed and refused, attempt by attempt.
std::map<std::string, std::string> afterStages(bool last) {
  fixture f;
  return parse(inChild([&] {
    int pipeFds[2];
    (void)!::pipe(pipeFds);
    const int openSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    const stageOutcome first = confineBeforeDownloads({f.named.string()});
    say("first stage " + std::to_string(first.noNewPrivileges) + std::to_string(first.filter) +
        (first.landlockAbi > 0 ? "1" : "0"));
    // A thread still starts under the first stage, as the resolver's does.
    bool threadRan = false;
    std::thread([&] { threadRan = true; }).join();
    say(std::string("start a thread ") + (threadRan ? "0" : "failed"));
    if (last) {
      const stageOutcome second = confineAfterDownloads();
      say("last stage " + std::to_string(second.noNewPrivileges) + std::to_string(second.filter) +
          (second.landlockAbi > 0 ? "1" : "0"));
    }
    attempt(f, openSocket, pipeFds[1]);
  }));
}

TEST(Confinement, FirstStageRefusesProgramsTracingAndFilesButNotTheDownload) {
  const std::map<std::string, std::string> expected = {
      {"first stage", "111"},  // no new privileges, the filter, a Landlock ruleset
      {"start a thread", "0"},
      {"read /etc/hosts", "0"},  // the resolver's
      {"read the user's file", "EACCES"},
      {"read a named file", "0"},
      {"create a file", "EACCES"},
      {"write a file", "EACCES"},
      {"start a program", "EPERM"},
      {"connect", "0"},
      {"connect an open socket", "0"},
      {"trace", "EPERM"},
      {"make a user namespace", "EPERM"},
      {"write to another descriptor", "0"},
      {"map executable memory", "0"},
      {"allocate 64 MiB", "0"},
  };
  EXPECT_EQ(afterStages(false), expected);
}

TEST(Confinement, LastStageLeavesMemoryAndStandardOutputOnly) {
  const std::map<std::string, std::string> expected = {
      {"first stage", "111"},
      {"start a thread", "0"},
      {"last stage", "111"},
      {"read /etc/hosts", "EPERM"},
      {"read the user's file", "EPERM"},
      {"read a named file", "EPERM"},
      {"create a file", "EPERM"},
      {"write a file", "EPERM"},
      {"start a program", "EPERM"},
      {"connect", "EPERM"},
      {"connect an open socket", "EPERM"},
      {"trace", "EPERM"},
      {"make a user namespace", "EPERM"},
      {"write to another descriptor", "EPERM"},
      {"map executable memory", "EPERM"},
      {"allocate 64 MiB", "0"},
  };
  EXPECT_EQ(afterStages(true), expected);
}

// A kernel of each Landlock ABI gets a ruleset of that ABI's rights alone; each must be taken
// and hold reading to the named paths and writing to none.
TEST(Confinement, EachLandlockAbiGetsARulesetThatHolds) {
  fixture f;
  for (int abi = 1; abi <= 7; ++abi) {
    SCOPED_TRACE("ABI " + std::to_string(abi));
    const std::map<std::string, std::string> seen = parse(inChild([&] {
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) say("prctl failed");
      say("abi " + std::to_string(restrictFileAccess({"/etc/hosts", f.named.string()}, abi)));
      line("read /etc/hosts", ::open("/etc/hosts", O_RDONLY) >= 0);
      line("read the user's file", ::open(f.secret.c_str(), O_RDONLY) >= 0);
      line("read a named file", ::open(f.named.c_str(), O_RDONLY) >= 0);
      line("create a file", ::open((f.folder / "new").c_str(), O_WRONLY | O_CREAT, 0600) >= 0);
    }));
    const std::map<std::string, std::string> expected = {
        {"abi", std::to_string(abi)},       {"read /etc/hosts", "0"},
        {"read the user's file", "EACCES"}, {"read a named file", "0"},
        {"create a file", "EACCES"},
    };
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace
}  // namespace quenby::sandbox
