#include "output/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace quenby::output {
namespace {

// Runs write on a pipe whose other end is `reader`, with standard output pointed at the pipe.
template <typename Reader>
void writeThroughPipe(std::string_view text, bool closeReadEnd, Reader reader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(stdout);
  const int savedStdout = dup(STDOUT_FILENO);
  ASSERT_GE(savedStdout, 0);
  ASSERT_GE(dup2(fds[1], STDOUT_FILENO), 0);
  close(fds[1]);
  if (closeReadEnd) close(fds[0]);
  std::thread readerThread;
  if (!closeReadEnd) readerThread = std::thread(reader, fds[0]);
  writeStandardOutput(text);
  dup2(savedStdout, STDOUT_FILENO);  // closes the pipe's last write end: the reader sees EOF
  close(savedStdout);
  if (readerThread.joinable()) readerThread.join();
  if (!closeReadEnd) close(fds[0]);
}

TEST(WriteStandardOutput, WritesEverythingThroughPartialWrites) {
  std::string text(3 << 20, 'a');  // far more than a pipe holds
  for (size_t i = 0; i < text.size(); i += 4093) text[i] = static_cast<char>('0' + i % 10);
  std::string received;
  writeThroughPipe(text, false, [&](int fd) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
  });
  EXPECT_TRUE(received == text);
}

TEST(WriteStandardOutput, IgnoresABrokenPipe) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  writeThroughPipe("ignored\n", true, [](int) {});
  std::signal(SIGPIPE, previous);
  SUCCEED();  // returned without reporting or raising anything
}

}  // namespace
}  // namespace quenby::output
