// Running a command-line front end in a test: its exit status, output lines and tab-separated
// fields, and an output stream that fails as standard output on a full disk does; and running
// a built program in a child process, under limits the test chooses.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace meters::testing {

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator && separator == '\t') parts.emplace_back();
  return parts;
}

// Every write fails, as on "> /dev/full".
class FullOutput : private std::streambuf, public std::ostream {
 public:
  FullOutput() : std::ostream(static_cast<std::streambuf*>(this)) {}

 private:
  std::streambuf::int_type overflow(std::streambuf::int_type) override {
    return std::streambuf::traits_type::eof();
  }
};

class CommandRun {
 public:
  using Command = std::function<int(std::span<const std::string>, std::ostream&, std::ostream&)>;
  explicit CommandRun(Command command) : command_(std::move(command)) {}

  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return command_(args, out_, err_);
  }
  // Runs with its output to a stream whose writes fail.
  int RunToFullOutput(const std::vector<std::string>& args) {
    FullOutput full;
    out_.str("");
    err_.str("");
    return command_(args, full, err_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }
  std::vector<std::string> Lines() const { return Split(out_.str(), '\n'); }
  // The fields of output line `index` (negative: from the end).
  std::vector<std::string> Fields(int index) const {
    const auto lines = Lines();
    const int at = index < 0 ? static_cast<int>(lines.size()) + index : index;
    return Split(lines.at(static_cast<std::size_t>(at)), '\t');
  }

 private:
  Command command_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// How a program run in a child process ended, and what it wrote.
struct ProgramRun {
  int status = -1;  // the exit status, when it exited
  int signal = 0;   // the signal that ended it, when one did (SIGALRM: it ran out of time)
  std::string out;
  std::string err;
};

// Runs the program at `path` with `args` in a child process, in the current directory, with
// standard input empty and standard output and error read through pipes. The child's files
// are limited to `file_size_limit` bytes with SIGXFSZ at its default action, whatever the test
// process does with it, and SIGALRM ends the child after `seconds`, so that a program that
// waits for ever cannot hold the test. `watch`, when given, is called with the child's id and
// what it has written so far each time more arrives, for instance to send it a signal.
inline ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                             rlim_t file_size_limit = RLIM_INFINITY, unsigned seconds = 30,
                             const std::function<void(pid_t, const ProgramRun&)>& watch = {}) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  ProgramRun run;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGXFSZ, &action, nullptr);
    sigaction(SIGALRM, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = file_size_limit;
    setrlimit(RLIMIT_FSIZE, &limit);
    alarm(seconds);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int left = 2;
  while (left > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
        if (watch) watch(pid, run);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --left;
      }
    }
  }
  int wait_status = 0;
  if (pid > 0 && waitpid(pid, &wait_status, 0) == pid) {
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
  }
  return run;
}

}  // namespace meters::testing
