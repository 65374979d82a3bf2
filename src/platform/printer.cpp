// Printer output to PRINTER.TXT, to a print command, or to a test capture.
#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/cp437.h"

extern char** environ;

namespace printer {
namespace {

constexpr const char* kPrinterFile = "PRINTER.TXT";

std::string* capture = nullptr;
bool job_open = false;
int out_fd = -1;
pid_t child = -1;
bool fell_back = false;  // the command could not be started
// The job as the device received it, kept while a command prints it, so that
// a command that fails loses nothing.
std::string job_copy;

platform::StateReset reset_printer("printer", [] {
  end_job();
  capture = nullptr;
});
// A report that is being printed when the program ends still reaches the
// printer whole: the command's input is closed and the command waited for.
platform::ShutdownHook finish_printing("printer", [] { end_job(); });

bool pc_bytes_setting() {
  const char* cs = std::getenv("KEYSTEAD_PRINTER_CHARSET");
  return cs != nullptr && ::strcasecmp(cs, "cp437") == 0;
}

// Writes all of it; false when the descriptor takes no more.
bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

int open_printer_file() {
  return ::open(kPrinterFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

// Starts the print command, through /bin/sh -c as a pager is started, with a
// pipe on its standard input; false when it cannot be started.
bool start_command(const std::string& command) {
  std::string shell = "/bin/sh", dash_c = "-c", text = command;
  char* argv[] = {shell.data(), dash_c.data(), text.data(), nullptr};
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The command's own output and messages would scribble over the program's
  // screen.
  if (devnull >= 0) {
    posix_spawn_file_actions_adddup2(&fa, devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  }
  // The command gets the default SIGPIPE (the program ignores it), and a
  // process group of its own, so that a hang-up of the terminal, which ends
  // the program only once the report is finished, does not end the command
  // halfway through it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid;
  bool started = ::posix_spawn(&pid, argv[0], &fa, &attr, argv, environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[0]);
  if (devnull >= 0) ::close(devnull);
  if (!started) {
    ::close(pipefd[1]);
    return false;
  }
  child = pid;
  out_fd = pipefd[1];
  // A command that stops reading must not end the program: the rest of the
  // job goes to the copy, and the command's status tells what happened.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

void start_job() {
  job_open = true;
  fell_back = false;
  job_copy.clear();
  const char* cmd = std::getenv("KEYSTEAD_PRINTER");
  if (cmd != nullptr &&
      std::string_view(cmd).find_first_not_of(" \t\n") != std::string_view::npos) {
    if (start_command(cmd)) return;
    fell_back = true;
  }
  out_fd = open_printer_file();
}

// Waits for the print command; true when it ended with status 0.
bool command_succeeded() {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  child = -1;
  return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string device_bytes(std::string_view pc_bytes) {
  if (pc_bytes_setting()) return std::string(pc_bytes);
  std::string out;
  out.reserve(pc_bytes.size());
  for (std::size_t start = 0; start < pc_bytes.size();) {
    // Runs of glyphs are converted together; the printer's control characters
    // pass as they are.
    std::size_t end = pc_bytes.find_first_of("\t\n\f\r", start);
    if (end == std::string_view::npos) end = pc_bytes.size();
    out += cp437::to_utf8(pc_bytes.substr(start, end - start));
    if (end < pc_bytes.size()) out.push_back(pc_bytes[end]);
    start = end + 1;
  }
  return out;
}

void write(std::string_view bytes) {
  if (capture) {
    capture->append(bytes);
    return;
  }
  if (!job_open) start_job();
  std::string device = device_bytes(bytes);
  if (child > 0) job_copy += device;
  // A printer that is not there loses nothing yet: end_job says so.
  if (out_fd >= 0 && !write_all(out_fd, device) && child < 0) {
    ::close(out_fd);
    out_fd = -1;
  }
}

void writeln(std::string_view line) {
  write(line);
  write("\n");
}

Outcome end_job() {
  if (!job_open) return Outcome::kPrinted;
  job_open = false;
  bool file_ok = out_fd >= 0;
  if (out_fd >= 0 && ::close(out_fd) != 0 && child < 0) file_ok = false;
  out_fd = -1;
  if (child > 0) {
    if (command_succeeded()) {
      job_copy.clear();
      return Outcome::kPrinted;
    }
    // The command failed: the job goes to the file after all.
    fell_back = true;
    int fd = open_printer_file();
    file_ok = fd >= 0 && write_all(fd, job_copy);
    if (fd >= 0 && ::close(fd) != 0) file_ok = false;
    job_copy.clear();
  }
  if (!file_ok) return Outcome::kLost;
  return fell_back ? Outcome::kFellBack : Outcome::kPrinted;
}

void set_capture(std::string* sink) { capture = sink; }

}  // namespace printer
