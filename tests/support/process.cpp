// SPDX-License-Identifier: MIT
#include "support/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process with pipes on its three standard streams, then feeds and drains it until
// it ends. start() builds the child's arguments and environment, spawns it and leaves the parent's
// pipe ends in a Child. finish() takes that Child once: it closes the descriptors and reaps the
// pid, so a second call on it has nothing left to collect.
extern char **environ;

namespace qxtest {

std::vector<std::string> environment_with(const Env &changes) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string &c : changes) {
    const std::string name = c.substr(0, c.find('='));
    // The '=' is part of the compared prefix, so changing "PATH" leaves "PATHEXT=..." alone.
    std::erase_if(
        env, [&](const std::string &e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (c.find('=') != std::string::npos) env.push_back(c);
  }
  return env;
}

std::vector<char *> exec_pointers(std::vector<std::string> &texts) {
  std::vector<char *> p;
  for (std::string &s : texts) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

Child start(const std::vector<std::string> &argv_in, const Env &env) {
  std::vector<std::string> argv = argv_in;
  if (argv[0].rfind("/bin/", 0) != 0 && argv[0].rfind("/usr/", 0) != 0) {
    const std::vector<std::string> e = emulator();
    argv.insert(argv.begin(), e.begin(), e.end());
  }
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; with its own copy of in[1] the
  // child would not see end of input. The dup2 actions give it descriptors 0 to 2 without that
  // flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> args = argv, vars = environment_with(env);
  std::vector<char *> a = exec_pointers(args), e = exec_pointers(vars);
  Child c;
  // By path, or looked up on PATH (an emulator given by name).
  const int rc = argv[0].find('/') != std::string::npos
                     ? posix_spawn(&c.pid, a[0], &fa, nullptr, a.data(), e.data())
                     : posix_spawnp(&c.pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held the write ends of out and err, its reads would not reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
  return c;
}

Outcome finish(Child &c, const std::string &input) {
  // A child that exits without reading its input then makes write fail with EPIPE instead of
  // killing the test process. The setting stays after the return.
  std::signal(SIGPIPE, SIG_IGN);
  Outcome o;
  std::size_t written = 0;
  if (input.empty()) {
    close(c.in);
    c.in = -1;
  } else {
    // A blocking write of input larger than the pipe could deadlock with a child that is itself
    // blocked on unread output.
    fcntl(c.in, F_SETFL, O_NONBLOCK);
  }
  char buf[65536];
  while (c.out >= 0 || c.err >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (c.out >= 0) fds[n++] = {c.out, POLLIN, 0};
    if (c.err >= 0) fds[n++] = {c.err, POLLIN, 0};
    if (c.in >= 0) fds[n++] = {c.in, POLLOUT, 0};
    // After EINTR the revents are still 0, so the loop below does nothing and poll runs again.
    if (poll(fds, n, -1) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == c.in) {
        const ssize_t k = write(c.in, input.data() + written, input.size() - written);
        if (k > 0) written += static_cast<std::size_t>(k);
        // An error such as EPIPE gives up the rest of the input and closes the pipe.
        if (k < 0 && errno != EAGAIN) written = input.size();
        if (written == input.size()) {
          close(c.in);
          c.in = -1;
        }
        continue;
      }
      const ssize_t k = read(fds[i].fd, buf, sizeof buf);
      std::string &sink = fds[i].fd == c.out ? o.out : o.err;
      if (k > 0) {
        sink.append(buf, static_cast<std::size_t>(k));
      } else {
        close(fds[i].fd);
        (fds[i].fd == c.out ? c.out : c.err) = -1;
      }
    }
  }
  if (c.in >= 0) close(c.in);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(c.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != c.pid)
    throw std::runtime_error("waitpid(" + std::to_string(c.pid) +
                             ") failed: " + std::strerror(errno));
  o.exited = WIFEXITED(status);
  o.status = o.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return o;
}

} // namespace qxtest
