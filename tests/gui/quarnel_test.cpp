// SPDX-License-Identifier: MIT
// Quarnel end to end: the real binary on a real X server of the test's own, closed the way a
// window manager closes a window.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const std::string version_line = "Converted by Zarvo executable 4.5.\n";

// Xvfb on a free display, for the life of one test.
class XServer : public testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: no server reset (during which connections are refused) when the last client goes.
    const char *argv[] = {"Xvfb",     "-displayfd", "3", "-nolisten",  "tcp",
                          "-noreset", "-screen",    "0", "800x600x24", nullptr};
    ASSERT_EQ(posix_spawnp(&server_, "Xvfb", &fa, nullptr, const_cast<char **>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char buf[16] = {};
    ASSERT_GT(read(fds[0], buf, sizeof buf - 1), 0) << "Xvfb did not start";
    close(fds[0]);
    display_ = "DISPLAY=:" + std::string(buf, std::strcspn(buf, "\n"));
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  qxtest::Outcome poke(std::vector<std::string> args) {
    args.insert(args.begin(), QX_XPOKE);
    return qxtest::run(args, "", {display_});
  }
  qxtest::Child start_quarnel(std::vector<std::string> args = {}) {
    args.insert(args.begin(), QX_QUARNEL);
    return qxtest::start(args, {display_, "NO_AT_BRIDGE=1"});
  }
  static bool still_running(const qxtest::Child &c) {
    return waitpid(c.pid, nullptr, WNOHANG) == 0;
  }

  pid_t server_ = -1;
  std::string display_;
};

TEST(QuarnelVersion, SwitchNeedsNoDisplay) {
  const qxtest::Outcome o = qxtest::run({QX_QUARNEL, "-zarvo"}, "", {"DISPLAY"});
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, version_line);
  EXPECT_EQ(o.out, "");
}

TEST(QuarnelVersion, WithAnotherArgumentItStartsAndGtkNeedsADisplay) {
  for (auto args : {std::vector<std::string>{QX_QUARNEL, "-zarvo", "x"},
                    std::vector<std::string>{QX_QUARNEL, "x", "-zarvo"}}) {
    const qxtest::Outcome o = qxtest::run(args, "", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot open display"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Converted by"), std::string::npos);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(XServer, WindowShowsTheLabelAndClosesWithStatusZero) {
  qxtest::Child q = start_quarnel({"a b", "-zarvo"});
  const qxtest::Outcome found = poke({"wait", "Quarnel", "20"});
  ASSERT_EQ(found.status, 0) << found.err;
  const std::string window = found.out.substr(0, found.out.find('\n'));

  // The label is drawn: dark text pixels inside a small window.
  long ink = 0;
  for (int tries = 0; tries < 40 && ink < 50; ++tries) {
    usleep(50000);
    ink = std::stol(poke({"ink", window}).out);
  }
  EXPECT_GE(ink, 50) << "no text drawn";

  // Events without a handler do not end the wait.
  EXPECT_EQ(poke({"motion", window}).status, 0);
  EXPECT_EQ(poke({"key", window}).status, 0);
  EXPECT_EQ(poke({"resize", window, "300", "120"}).status, 0);
  usleep(300000);
  EXPECT_TRUE(still_running(q));

  EXPECT_EQ(poke({"close", window}).status, 0);
  const qxtest::Outcome o = qxtest::finish(q);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
}

TEST_F(XServer, HundredStartsAndClosesInARow) {
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    qxtest::Child q = start_quarnel();
    const qxtest::Outcome found = poke({"wait", "Quarnel", "20"});
    ASSERT_EQ(found.status, 0) << found.err;
    ASSERT_EQ(poke({"close", found.out.substr(0, found.out.find('\n'))}).status, 0);
    const qxtest::Outcome o = qxtest::finish(q);
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.out, "");
  }
}

TEST_F(XServer, QuarnelEndsWhenTheServerGoesAway) {
  qxtest::Child q = start_quarnel();
  ASSERT_EQ(poke({"wait", "Quarnel", "20"}).status, 0);
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  server_ = -1;
  const qxtest::Outcome o = qxtest::finish(q); // hangs here if Quarnel kept waiting
  EXPECT_TRUE(o.exited);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.out, "");
}

} // namespace
