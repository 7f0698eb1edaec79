// SPDX-License-Identifier: MIT
// Quarnel end to end: the real binary on a desktop of the test's own (a virtual X server with
// the openbox window manager), driven with xdotool, photographed with ImageMagick's import and
// closed by the window manager (wmctrl -c), as a desktop closes a window.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string version_line = "Converted by Zarvo executable 4.5.\n";

// Starts a server program (Xvfb, openbox) found on PATH, with "NAME=value" settings replacing
// those of the test's environment, its output to /dev/null and `fd3` (if any) as descriptor 3.
pid_t spawn_quiet(const std::vector<std::string> &argv, const qxtest::Env &settings, int fd3 = -1) {
  std::vector<std::string> args = argv, vars = qxtest::environment_with(settings);
  std::vector<char *> a = qxtest::exec_pointers(args), envp = qxtest::exec_pointers(vars);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The numbers of an X property, as xprop prints it ("NAME(CARDINAL) = 1, 1, 20, 5").
std::vector<long> cardinals(const std::string &xprop_line) {
  std::vector<long> v;
  const std::size_t eq = xprop_line.find(" = ");
  if (eq == std::string::npos) return v;
  std::istringstream in(xprop_line.substr(eq + 3));
  for (long n; in >> n;) {
    v.push_back(n);
    in.ignore(1, ',');
  }
  return v;
}

// A screenshot with the window manager's frame, read back as 8-bit grey levels.
struct Shot {
  int width = 0, height = 0;
  std::string grey; // width * height bytes, row by row
};

Shot read_grey(const std::string &png) {
  const qxtest::Outcome o =
      qxtest::run({"convert", png, "-colorspace", "Gray", "-depth", "8", "pgm:-"});
  Shot s;
  std::istringstream in(o.out);
  std::string magic;
  int maxval = 0;
  in >> magic >> s.width >> s.height >> maxval;
  in.get();
  if (o.status != 0 || magic != "P5" || maxval != 255) return {};
  s.grey = o.out.substr(static_cast<std::size_t>(in.tellg()));
  if (s.grey.size() != static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height))
    return {};
  return s;
}

// Pixels darker than mid-grey (drawn text) in the rectangle at (x, y) of size w x h.
long dark_pixels(const Shot &s, int x, int y, int w, int h) {
  long dark = 0;
  for (int row = y; row < y + h && row < s.height; ++row)
    for (int col = x; col < x + w && col < s.width; ++col)
      if (static_cast<unsigned char>(s.grey[static_cast<std::size_t>(row * s.width + col)]) < 0x80)
        ++dark;
  return dark;
}

// Where the window manager put a client: its frame's borders (left, right, top with the title
// bar, bottom) and the client's own size. All zero when the window is not framed.
struct Framing {
  int left = 0, right = 0, top = 0, bottom = 0, width = 0, height = 0;
};

// Xvfb on a free display with openbox managing it, for the life of one test.
class Desktop : public testing::Test {
protected:
  void SetUp() override {
    std::string dir = std::filesystem::temp_directory_path() / "quarnel_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // -noreset: no server reset (during which connections are refused) when the last client goes.
    server_ = spawn_quiet(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"},
        {}, fds[1]);
    ASSERT_GT(server_, 0) << "cannot start Xvfb";
    close(fds[1]);
    char buf[16] = {};
    ASSERT_GT(read(fds[0], buf, sizeof buf - 1), 0) << "Xvfb did not start";
    close(fds[0]);
    display_ = "DISPLAY=:" + std::string(buf, std::strcspn(buf, "\n"));
    // The window manager's own defaults, whatever the settings of whoever runs the test.
    wm_ = spawn_quiet({"openbox", "--sm-disable"},
                      {display_, "XDG_CONFIG_HOME=" + dir_, "XDG_CACHE_HOME=" + dir_});
    ASSERT_GT(wm_, 0) << "cannot start openbox";
    // It runs once its check window is on the root window.
    for (int tries = 0; tries < 200; ++tries) {
      if (tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
          std::string::npos)
        return;
      usleep(50000);
    }
    FAIL() << "openbox did not start";
  }
  void TearDown() override {
    for (pid_t *p : {&wm_, &server_})
      if (*p > 0) {
        kill(*p, SIGTERM);
        waitpid(*p, nullptr, 0);
        *p = -1;
      }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  qxtest::Outcome tool(std::vector<std::string> args) { return qxtest::run(args, "", {display_}); }
  qxtest::Child start_quarnel(std::vector<std::string> args = {}, qxtest::Env env = {}) {
    args.insert(args.begin(), QX_QUARNEL);
    env.insert(env.end(), {display_, "NO_AT_BRIDGE=1"});
    return qxtest::start(args, env);
  }
  // The id of the visible window titled `title`, or "" after 20 seconds.
  std::string find_window(const std::string &title) {
    const qxtest::Outcome o = tool({QX_TEST_DATA "/tools/find-window.sh", title, "20"});
    if (o.status != 0) return "";
    return o.out.substr(0, o.out.find('\n'));
  }
  // The window manager sends the close request (WM_DELETE_WINDOW), asked through
  // _NET_CLOSE_WINDOW.
  int close_window(const std::string &window) {
    return tool({"wmctrl", "-i", "-c", window}).status;
  }
  Framing framing(const std::string &window) {
    Framing f;
    const std::vector<long> e = cardinals(tool({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}).out);
    if (e.size() == 4) {
      f.left = static_cast<int>(e[0]);
      f.right = static_cast<int>(e[1]);
      f.top = static_cast<int>(e[2]);
      f.bottom = static_cast<int>(e[3]);
    }
    const std::string g = tool({"xdotool", "getwindowgeometry", window}).out;
    const std::size_t at = g.find("Geometry: ");
    if (at == std::string::npos ||
        std::sscanf(g.c_str() + at, "Geometry: %dx%d", &f.width, &f.height) != 2)
      f.width = f.height = 0;
    return f;
  }
  // Dark pixels in the client area of a framed screenshot taken now (-1 if none was taken).
  long client_ink(const std::string &window, const Framing &f, const std::string &png) {
    if (tool({"import", "-frame", "-window", window, png}).status != 0) return -1;
    last_shot_ = read_grey(png);
    return dark_pixels(last_shot_, f.left, f.top, f.width, f.height);
  }
  // Waits for Quarnel to end after the close request: killed after 20 seconds if it did not
  // (a request that never arrived), so that the test fails instead of hanging.
  static qxtest::Outcome finish_after_close(qxtest::Child &c) {
    for (int tries = 0; tries < 400 && !ended(c); ++tries) usleep(50000);
    if (ended(c)) return qxtest::finish(c);
    ADD_FAILURE() << "Quarnel did not end within 20 s of the close request";
    kill(c.pid, SIGKILL);
    return qxtest::finish(c);
  }
  // Whether the child has ended, leaving it to be reaped by qxtest::finish.
  static bool ended(const qxtest::Child &c) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == c.pid;
  }

  pid_t server_ = -1, wm_ = -1;
  std::string display_, dir_;
  Shot last_shot_;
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

// The window as the window manager shows it: managed under its title, framed, the label's text
// drawn in the client area of the framed screenshot; then input without a handler, and the
// window manager's close request ends Quarnel with status 0.
TEST_F(Desktop, FramedWindowShowsTheLabelAndClosesWithStatusZero) {
  qxtest::Child q = start_quarnel({"a b", "-zarvo"});
  const std::string window = find_window("Quarnel");
  ASSERT_NE(window, "") << "no visible window titled Quarnel";

  // The title, as the window manager lists its clients and as the window names itself.
  const qxtest::Outcome listed = tool({"wmctrl", "-l"});
  EXPECT_NE(listed.out.find(" Quarnel\n"), std::string::npos) << listed.out;
  EXPECT_EQ(tool({"xdotool", "getwindowname", window}).out, "Quarnel\n");
  EXPECT_EQ(tool({"xprop", "-id", window, "_NET_WM_NAME"}).out,
            "_NET_WM_NAME(UTF8_STRING) = \"Quarnel\"\n");

  // Framed: the window manager reports its borders and title bar.
  const Framing f = framing(window);
  EXPECT_GT(f.top, 0) << "no title bar: the window is not framed";
  // The client's size is the label's (margins included), as Quarnel asked for it.
  EXPECT_GT(f.width, 0);
  EXPECT_GT(f.height, 0);

  // The label is drawn: dark text pixels in the client area of the framed screenshot, on a
  // light background (a client area not drawn yet is black all over).
  const long area = static_cast<long>(f.width) * f.height;
  const auto drawn = [&](long ink) { return ink >= 50 && ink < area / 2; };
  long ink = -1;
  for (int tries = 0; tries < 40 && !drawn(ink); ++tries) {
    usleep(50000);
    ink = client_ink(window, f, dir_ + "/framed.png");
  }
  EXPECT_TRUE(drawn(ink)) << ink << " dark pixels of " << area << ": no text drawn";
  EXPECT_EQ(last_shot_.width, f.left + f.width + f.right) << "the screenshot holds no frame";
  EXPECT_EQ(last_shot_.height, f.top + f.height + f.bottom) << "the screenshot holds no frame";

  // Input without a handler does not end the wait.
  for (const std::vector<std::string> &input :
       std::vector<std::vector<std::string>>{{"mousemove", "--window", window, "5", "5"},
                                             {"mousemove", "--window", window, "60", "15"},
                                             {"click", "--window", window, "1"},
                                             {"key", "--window", window, "a"},
                                             {"windowsize", window, "300", "120"}}) {
    SCOPED_TRACE(input[0]);
    std::vector<std::string> args = input;
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(tool(args).status, 0);
  }
  usleep(300000);
  EXPECT_FALSE(ended(q));

  EXPECT_EQ(close_window(window), 0);
  const qxtest::Outcome o = finish_after_close(q);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
}

// The text check sees the label's text and nothing else: the same window with the label drawn
// in a transparent colour (a theme of the test's own) has no dark pixel in its client area,
// though its frame's title bar has plenty.
TEST_F(Desktop, BlankWindowHasNoDarkPixelsInItsClientArea) {
  const std::filesystem::path theme = std::filesystem::path(dir_) / "themes/Blank/gtk-3.0";
  std::filesystem::create_directories(theme);
  std::ofstream(theme / "gtk.css")
      << "@import url(\"resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained.css\");\n"
         "label { color: transparent; }\n";
  qxtest::Child q = start_quarnel(
      {}, {"GTK_THEME=Blank", "XDG_DATA_DIRS=" + dir_ + ":/usr/local/share:/usr/share"});
  const std::string window = find_window("Quarnel");
  ASSERT_NE(window, "");
  const Framing f = framing(window);
  ASSERT_GT(f.top, 0);
  // Polled as above: a window not yet drawn is black, so the count only falls to 0 once the
  // client area is drawn.
  long ink = -1;
  for (int tries = 0; tries < 40 && ink != 0; ++tries) {
    usleep(50000);
    ink = client_ink(window, f, dir_ + "/blank.png");
  }
  EXPECT_EQ(ink, 0);
  EXPECT_GT(dark_pixels(last_shot_, 0, 0, last_shot_.width, f.top), 50) << "no title bar text";
  EXPECT_EQ(close_window(window), 0);
  const qxtest::Outcome o = finish_after_close(q);
  EXPECT_EQ(o.status, 0);
}

TEST_F(Desktop, HundredStartsAndClosesInARow) {
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    qxtest::Child q = start_quarnel();
    const std::string window = find_window("Quarnel");
    ASSERT_NE(window, "");
    ASSERT_EQ(close_window(window), 0);
    const qxtest::Outcome o = finish_after_close(q);
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.out, "");
  }
}

TEST_F(Desktop, QuarnelEndsWhenTheServerGoesAway) {
  qxtest::Child q = start_quarnel();
  ASSERT_NE(find_window("Quarnel"), "");
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  server_ = -1;
  const qxtest::Outcome o = qxtest::finish(q); // hangs here if Quarnel kept waiting
  EXPECT_TRUE(o.exited);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.out, "");
}

} // namespace
