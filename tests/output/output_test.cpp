/*
 * Tests two things: how text is made fit for a terminal line by line, and how bytes are written to
 * standard output when the other end is slow, gone, full or refuses to wait. The writing tests
 * swap descriptor 1 of the test process itself for a pipe or device, call the writer and put the
 * old descriptor back. The last one does this in a forked child, because the system call filter it
 * loads cannot be taken off again.
 */
#include "output/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <seccomp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace quenby::output {
namespace {

// Runs write with standard output pointed at fd, and gives back what it returned.
writeOutcome writeTo(int fd, std::string_view text) {
  // Text that stdio still buffers belongs to the old target; flushed after the switch, it would
  // land in fd among the bytes under test.
  fflush(stdout);
  const int savedStdout = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  writeOutcome outcome = writeStandardOutput(text);
  // This also drops the duplicate of fd. Were it left open, a pipe's reader would never see EOF
  // and joining its thread would hang.
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);
  return outcome;
}

// Runs write on a pipe whose other end is `reader`, with standard output pointed at the pipe.
template <typename Reader>
writeOutcome writeThroughPipe(std::string_view text, bool closeReadEnd, Reader reader) {
  int fds[2];
  if (pipe(fds) != 0) return {false, false, "no pipe"};
  // With no read end left, a write fails with EPIPE instead of filling the pipe.
  if (closeReadEnd) close(fds[0]);
  std::thread readerThread;
  // The reader has to run beside the writer: a text larger than the pipe would otherwise block the
  // write for good.
  if (!closeReadEnd) readerThread = std::thread(reader, fds[0]);
  const writeOutcome outcome = writeTo(fds[1], text);
  close(fds[1]);  // the pipe's last write end: the reader sees EOF
  if (readerThread.joinable()) readerThread.join();
  if (!closeReadEnd) close(fds[0]);
  return outcome;
}

TEST(TerminalLines, ShowsControlsAndEndsEachStyleWithItsLine) {
  struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text is itself", "plain\ttext\n", "plain\ttext\n"},
      {"a style without a reset", "\x1b[30;40mblack", "\x1b[30;40mblack\x1b[0m"},
      {"a style with its own reset still gets one", "\x1b[8mx\x1b[0m y",
       "\x1b[8mx\x1b[0m y\x1b[0m"},
      {"only the lines that set one", "a\n\x1b[31mred\nplain\n\x1b[1mbold\n",
       "a\n\x1b[31mred\x1b[0m\nplain\n\x1b[1mbold\x1b[0m\n"},
      {"other sequences are shown, and need no reset", "\x1b[2J\x1b]0;t\x07",
       "\\x1b[2J\\x1b]0;t\\x07"},
      {"both in one line", "\x1b[2J\x1b[31mred", "\\x1b[2J\x1b[31mred\x1b[0m"},
  };
  for (const auto& c : cases) {
    std::string storage;
    const std::string_view shown = terminalLines(c.text, storage);
    EXPECT_EQ(shown, c.shown) << c.name;
    // Text that needs no change must come back as a view of the input itself, not as an equal copy
    // in storage.
    if (c.shown == c.text) {
      EXPECT_EQ(shown.data(), c.text.data()) << c.name;
    }
  }
}

TEST(WriteStandardOutput, WritesEverythingThroughPartialWrites) {
  std::string text(3 << 20, 'a');  // far more than a pipe holds
  // Digits at offsets 0, 4093, 8186 ('0', '3', '6') break up the run of equal letters, so that
  // pieces arriving in the wrong order show up even when the length is right.
  for (size_t i = 0; i < text.size(); i += 4093) text[i] = static_cast<char>('0' + i % 10);
  std::string received;
  const writeOutcome outcome = writeThroughPipe(text, false, [&](int fd) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
  });
  EXPECT_TRUE(outcome.ok && !outcome.readerGone);
  EXPECT_TRUE(received == text);
}

TEST(WriteStandardOutput, AReaderThatHasGoneEndsTheWritingQuietly) {
  // By default SIGPIPE would kill the whole test process before the write could return its error.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const writeOutcome outcome = writeThroughPipe("unread\n", true, [](int) {});
  std::signal(SIGPIPE, previous);
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.readerGone);
}

TEST(WriteStandardOutput, OtherFailuresAreReturnedForTheReport) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const writeOutcome outcome = writeTo(full, "table\n");
  close(full);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "write error: No space left on device");

  // Writing to a descriptor opened only for reading fails with EBADF, a second cause to be told
  // apart from the full device.
  const int readOnly = open("/dev/null", O_RDONLY);
  EXPECT_EQ(writeTo(readOnly, "x").error, "write error: Bad file descriptor");
  close(readOnly);
}

TEST(WriteStandardOutput, WaitsForANonBlockingDescriptorThatIsFull) {
  int fds[2];
  // The flag holds for both ends, so the reader also gets -1 on an empty pipe and sleeps briefly;
  // only 0, once the write end is closed, ends its loop.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const std::string text(1 << 20, 'n');  // 16 times what the pipe holds
  size_t received = 0;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n == 0) break;
      if (n > 0)
        received += size_t(n);
      else
        usleep(1000);
    }
  });
  const writeOutcome outcome = writeTo(fds[1], text);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(received, text.size());
}

TEST(WriteStandardOutput, AWaitThatFailsEndsTheWritingInsteadOfSpinning) {
  // A full non-blocking pipe whose wait is refused, as a confined process's could be: the child
  // must come back with the cause, and the alarm ends it if it spins instead.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    dup2(fds[1], STDOUT_FILENO);
    const std::string filling(1 << 20, 'x');
    // Ends when not one more byte fits. Nobody reads, and the parent keeps the pipe open until the
    // child is done, so it stays full.
    while (::write(STDOUT_FILENO, filling.data(), filling.size()) > 0) {
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    // Both calls are refused since the C library's poll may be built on either.
    if (!filter || seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(poll), 0) != 0 ||
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ppoll), 0) != 0 ||
        seccomp_load(filter) != 0)
      _exit(2);
    const writeOutcome outcome = writeStandardOutput("more");
    // Exit code 0 means the expected error, 1 another outcome, 2 a filter that could not be set
    // up. _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(!outcome.ok && outcome.error == "write error: Operation not permitted" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(fds[0]);
  close(fds[1]);
  // A child ended by the alarm's signal has not exited normally, which tells spinning from a wrong
  // result.
  ASSERT_TRUE(WIFEXITED(status)) << "the writing did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quenby::output
