// Starts tests/net/local_server.py on 127.0.0.1 for the client's tests, and stops it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quenby::net::testing {

class localServer {
 public:
  localServer() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      close(toChild[1]);
      close(fromChild[0]);
      const std::string script = std::string(QUENBY_TEST_DIR) + "/local_server.py";
      execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    FILE* out = fdopen(fromChild[0], "r");
    if (out == nullptr || std::fscanf(out, "%d", &port_) != 1) std::abort();
    std::fclose(out);
  }
  ~localServer() {
    close(input_);  // the server ends at the end of its input
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  localServer(const localServer&) = delete;
  localServer& operator=(const localServer&) = delete;

  // "http://127.0.0.1:PORT" followed by path.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

// Proxy settings of the calling shell must not send the tests' requests elsewhere.
inline void clearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY", "REQUEST_METHOD"})
    unsetenv(name);
}

}  // namespace quenby::net::testing
