// SPDX-License-Identifier: MIT
// needscan end to end: the real binary, its input and output through pipes.
#include "support/process.hpp"
#include "support/vocabulary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

extern char **environ;

namespace {

const std::string prelude = "argument error malloc memcheck minmax str timer utf8 ";

std::string data_path(const std::string &name) {
  return std::string(QX_TEST_DATA) + "/needscan/" + name;
}

std::string unescape(const std::string &s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      r += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
    case 'n':
      r += '\n';
      break;
    case 'r':
      r += '\r';
      break;
    case 't':
      r += '\t';
      break;
    case '0':
      r += '\0';
      break;
    case 'x':
      r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
      break;
    default:
      r += c;
      break;
    }
  }
  return r;
}

std::vector<std::vector<std::string>> read_rows(const std::string &name) {
  std::ifstream in(data_path(name));
  EXPECT_TRUE(in) << "cannot read " << name;
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == '\t')
        fields.emplace_back();
      else
        fields.back() += c;
    }
    rows.push_back(fields);
  }
  return rows;
}

qxtest::Outcome scan(const std::string &input, std::vector<std::string> args = {}) {
  args.insert(args.begin(), QX_NEEDSCAN);
  return qxtest::run(args, input);
}

void expect_scan(const std::string &input, const std::string &names) {
  SCOPED_TRACE(testing::PrintToString(input));
  const qxtest::Outcome o = scan(input);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, prelude + names);
  EXPECT_EQ(o.err, "");
}

struct Keyword {
  std::string text, form, output;
};

std::vector<Keyword> keyword_table() {
  std::vector<Keyword> table;
  for (const auto &row : read_rows("keywords.tsv")) table.push_back({row[1], row[2], row[3] + " "});
  return table;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST(NeedscanCases, TableOfInputs) {
  const auto rows = read_rows("cases.txt");
  ASSERT_GT(rows.size(), 30u);
  for (const auto &row : rows) {
    ASSERT_EQ(row.size(), 3u) << row[0];
    SCOPED_TRACE(row[0]);
    expect_scan(unescape(row[1]), unescape(row[2]));
  }
}

TEST(NeedscanKeywords, EveryKeywordInEveryForm) {
  const auto table = keyword_table();
  ASSERT_EQ(table.size(), 139u);
  for (const Keyword &k : table) {
    SCOPED_TRACE(k.text);
    if (lower(k.text) != k.text) expect_scan(lower(k.text) + " ", "");
    if (k.form == "call") {
      const std::string name = k.text.substr(0, k.text.size() - 1);
      expect_scan(k.text, k.output);
      expect_scan("x" + k.text + "1)", k.output);
      expect_scan(name + " (", "");
      expect_scan(name, "");
    } else if (k.form == "whitespace") {
      for (const char *ws : {" ", "\t", "\r", "\n", " \r\n\t\n  \n"})
        expect_scan(k.text + ws + "1", k.output);
      expect_scan(k.text, "");
      expect_scan(k.text + "Q ", "");
    } else {
      ASSERT_EQ(k.form, "bare");
      expect_scan(k.text, k.output);
      expect_scan(k.text + "(", k.output);
      expect_scan(k.text + "Q" + k.text, k.output + k.output);
    }
  }
}

TEST(NeedscanKeywords, VocabularyIsTheKnownGroupNames) {
  const std::set<std::string> expected(std::begin(qxtest::group_names),
                                       std::end(qxtest::group_names));
  ASSERT_EQ(expected.size(), 115u);
  // Every keyword once, in one input: the output is everything the scanner can write.
  std::string input;
  for (const Keyword &k : keyword_table()) input += k.text + " ";
  const qxtest::Outcome o = scan(input);
  std::set<std::string> written;
  std::stringstream words(o.out);
  for (std::string w; words >> w;) written.insert(w);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(o.out.back(), ' ');
  EXPECT_EQ(o.out.find("  "), std::string::npos);
}

TEST(NeedscanDriver, ArgumentsChangeNothing) {
  const std::string input = "MID$( ' x\n\"LEFT$(\"";
  EXPECT_EQ(scan(input, {"-h", "--version", "x.bas"}).out, scan(input).out);
  EXPECT_EQ(scan(input, {"-h"}).status, 0);
}

TEST(NeedscanDriver, LongMatchesGrowTheBuffer) {
  const std::size_t big = 64u << 20;
  std::string input = "/*" + std::string(big, 'x') + "*/SORT";
  input.append(big, ' ');
  input += "MID$(\"" + std::string(1 << 20, 'y') + "\"LEFT$(";
  expect_scan(input, "sortnr sortstr mid left ");
}

struct Failure {
  const char *name;
  const char *shell; // run by sh with $0 the binary
  const char *message;
};

TEST(NeedscanDriver, FailuresExitWithStatusTwo) {
  const Failure cases[] = {
      {"input is a directory", "exec ${QX_EMULATOR} \"$0\" < /", "input in flex scanner failed\n"},
      {"output device full", "echo MID$\\( | exec ${QX_EMULATOR} \"$0\" > /dev/full",
       "needscan: error writing output: No space left on device\n"},
      // The prelude (53 bytes) and 1010 "mid " fill 4093 bytes of the 4096-byte buffer; the
      // 1011th write crosses it and fails, the C library drops the buffer, and the final
      // flush has nothing left to write: only the stream's error flag shows the failure.
      {"last write fails",
       "i=0; while [ $i -lt 1011 ]; do printf 'MID$('; i=$((i+1)); done |"
       " exec ${QX_EMULATOR} \"$0\" > /dev/full",
       "needscan: error writing output: No space left on device\n"},
  };
  for (const Failure &f : cases) {
    SCOPED_TRACE(f.name);
    const qxtest::Outcome o = qxtest::run({"/bin/sh", "-c", f.shell, QX_NEEDSCAN});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, f.message);
  }
}

// The helper that runs programs must not report an outcome it never saw.
TEST(ProcessHelper, AWaitThatFailsIsAnError) {
  qxtest::Child c = qxtest::start({"/bin/true"});
  int status = 0;
  ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid); // reaped behind the helper's back
  EXPECT_THROW(qxtest::finish(c), std::runtime_error);
}

TEST(NeedscanDriver, ClosedReaderIsAWriteError) {
  qxtest::Child c = qxtest::start({QX_NEEDSCAN});
  close(c.out);
  c.out = -1;
  const qxtest::Outcome o = qxtest::finish(c, "MID$(\n");
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "needscan: error writing output: Broken pipe\n");
}

// needscan with its standard output on a non-blocking pipe that nobody reads: the pipe fills
// and a write fails with EAGAIN; then the reader goes and later writes fail with EPIPE. The
// message names the first reason.
TEST(NeedscanDriver, TheFirstWriteErrorIsTheOneNamed) {
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  // The reader's end blocks as usual; O_NONBLOCK stays on the child's end alone.
  ASSERT_EQ(fcntl(out[0], F_SETFL, 0), 0);
  std::vector<std::string> words = qxtest::emulator();
  words.push_back(QX_NEEDSCAN);
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // Each "HASH(" gives 20 bytes of group names: 400 KB for this, far beyond the pipe.
  std::string chunk;
  for (int i = 0; i < 20000; ++i) chunk += "HASH(";
  const auto feed = [&] {
    for (std::size_t at = 0; at < chunk.size();) {
      const ssize_t k = write(in[1], chunk.data() + at, chunk.size() - at);
      ASSERT_GT(k, 0);
      at += static_cast<std::size_t>(k);
    }
  };
  feed();
  // Until the scanner has read it all and the output pipe is full: its writes now fail.
  const int capacity = fcntl(out[0], F_GETPIPE_SZ);
  for (int waited = 0;; ++waited) {
    int unread = -1, held = -1;
    ASSERT_EQ(ioctl(in[1], FIONREAD, &unread), 0);
    ASSERT_EQ(ioctl(out[0], FIONREAD, &held), 0);
    if (unread == 0 && held == capacity) break;
    ASSERT_LT(waited, 30000) << "the scanner neither read its input nor filled its output";
    usleep(1000);
  }
  usleep(100000); // the rest of what it read, scanned against the full pipe
  close(out[0]);  // the reader goes: the next writes fail with EPIPE
  feed();
  close(in[1]);

  std::string message;
  char buf[256];
  for (ssize_t k; (k = read(err[0], buf, sizeof buf)) > 0;)
    message.append(buf, static_cast<std::size_t>(k));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(message,
            "needscan: error writing output: " + std::string(std::strerror(EAGAIN)) + "\n");
}

// The child's own peak resident size so far (VmHWM, which only grows), or -1 once its memory
// is gone. Not ru_maxrss: Linux carries the spawning parent's peak into the child's.
long high_water_kib(pid_t pid) {
  std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Feeds `pieces` chunks to needscan, each written as `piece_size` bytes at a time, collects
// the output on a thread of its own and gives the output and the peak resident size, read
// from the child itself until it ends.
struct Streamed {
  std::string out;
  long peak_kib = 0;
  int status = -1;
};

Streamed stream(const std::string &chunk, std::size_t pieces, std::size_t piece_size) {
  qxtest::Child c = qxtest::start({QX_NEEDSCAN});
  Streamed r;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t k; (k = read(c.out, buf, sizeof buf)) > 0;)
      r.out.append(buf, static_cast<std::size_t>(k));
  });
  std::thread watcher([&] {
    for (long kib; (kib = high_water_kib(c.pid)) >= 0; usleep(1000)) r.peak_kib = kib;
  });
  for (std::size_t i = 0; i < pieces; ++i)
    for (std::size_t at = 0; at < chunk.size(); at += piece_size) {
      const std::size_t n = std::min(piece_size, chunk.size() - at);
      if (write(c.in, chunk.data() + at, n) != static_cast<ssize_t>(n)) ADD_FAILURE() << "write";
    }
  close(c.in);
  reader.join();
  watcher.join(); // ends when the child's memory is gone; the zombie is reaped below
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
  close(c.err);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A chunk of program text that leaves the scanner in program text at its end.
std::string sample_chunk() {
  std::string chunk;
  while (chunk.size() < (1u << 20)) {
    chunk += "' a comment with LEFT$( in it\r\n";
    chunk += "PRINT \"a string with MID$( and \\\" in it\"; total\r\n";
    chunk += "/* a block\n comment */ x = 1 + 2 * 3: y$ = \"\"\r\n";
    chunk += std::string(200, ' ') + "z = z + 1\r\n";
  }
  chunk += "name$ = LEFT$(a$, 3) + CHR$(65)\r\n";
  return chunk;
}

TEST(NeedscanStreaming, OneGibibyteInBoundedMemory) {
  const std::string chunk = sample_chunk();
  const std::size_t pieces = (std::size_t{1} << 30) / chunk.size() + 1;
  const Streamed r = stream(chunk, pieces, 1 << 16);
  EXPECT_EQ(r.status, 0);
  std::string expected = prelude;
  for (std::size_t i = 0; i < pieces; ++i) expected += "left chrstr ";
  EXPECT_EQ(r.out, expected);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) // VmHWM is Linux's
  if (qxtest::emulator().empty()) {                      // an emulator's own memory would count too
    EXPECT_GT(r.peak_kib, 0) << "the child's peak was never read";
    EXPECT_LT(r.peak_kib, 64 * 1024) << "peak resident size in KiB";
  }
#endif
}

TEST(NeedscanStreaming, OneByteAtATimeGivesTheSameOutput) {
  std::string input;
  for (const auto &row : read_rows("cases.txt")) input += unescape(row[1]) + "\n";
  const Streamed r = stream(input, 1, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, scan(input).out);
}

} // namespace
