// Proxy selection from the environment. The client reads it once per process, so every case
// runs in a child process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "local_server.h"
#include "net/http.h"

namespace quenby::net {
namespace {

// Runs httpGet(url) in a child with the given variables set; returns its body or its error.
std::string getInChild(const std::vector<std::pair<std::string, std::string>>& variables,
                       const std::string& url) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
    const httpResult got = httpGet(url);
    const std::string text = got.ok ? got.response.body : "failed: " + got.error;
    if (write(out[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

struct proxyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> variables;  // "PROXY" stands for the server
  bool proxied;
};

TEST(ProxyEnvironment, HttpProxyInEitherCase) {
  testing::clearProxyEnvironment();
  testing::localServer server;
  const std::string proxy = server.url("");
  const std::string dead = "http://127.0.0.1:1";
  const std::string target = server.url("/agent");
  const std::string viaProxy = "proxied " + target.substr(std::string("http://").size());

  const proxyCase cases[] = {
      {"no proxy set", {}, false},
      {"lower case", {{"http_proxy", "PROXY"}}, true},
      {"upper case", {{"HTTP_PROXY", "PROXY"}}, true},
      // Under CGI, HTTP_PROXY may come from a request's "Proxy:" header: not trusted.
      {"upper case under CGI", {{"HTTP_PROXY", "PROXY"}, {"REQUEST_METHOD", "GET"}}, false},
      {"lower case wins", {{"HTTP_PROXY", "DEAD"}, {"http_proxy", "PROXY"}}, true},
      {"NO_PROXY exempts the host", {{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"no_proxy likewise", {{"http_proxy", "PROXY"}, {"no_proxy", "127.0.0.1"}}, false},
      // The https variables do not apply to an http address.
      {"https only", {{"HTTPS_PROXY", "DEAD"}, {"https_proxy", "DEAD"}}, false},
  };
  for (const proxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> variables;
    for (const auto& [name, value] : c.variables)
      variables.emplace_back(name, value == "PROXY" ? proxy : value == "DEAD" ? dead : value);
    EXPECT_EQ(getInChild(variables, target), c.proxied ? viaProxy : "(none)");
  }
}

}  // namespace
}  // namespace quenby::net
