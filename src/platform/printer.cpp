// Printer output to PRINTER.TXT, to a print command, or to a test capture.
#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/backend.h"

extern char** environ;

namespace printer {
namespace {

std::string* capture = nullptr;
int out_fd = -1;
pid_t child = -1;

platform::StateReset reset_printer("printer", [] {
  end_job();
  capture = nullptr;
});
// A report that is being printed when the program ends still reaches the
// printer whole: the command's input is closed and the command waited for.
platform::ShutdownHook finish_printing("printer", [] { end_job(); });

void start_job() {
  const char* cmd = std::getenv("KEYSTEAD_PRINTER");
  std::vector<std::string> words;
  if (cmd) {
    std::istringstream in(cmd);
    for (std::string w; in >> w;) words.push_back(w);
  }
  // A setting of nothing but blanks names no command: the file is used.
  if (!words.empty()) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
      int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      // The command's own output and messages would scribble over the
      // program's screen.
      if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&fa, devnull, 1);
        posix_spawn_file_actions_adddup2(&fa, devnull, 2);
      }
      pid_t pid;
      if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        child = pid;
        out_fd = pipefd[1];
        ::signal(SIGPIPE, SIG_IGN);
      } else {
        ::close(pipefd[1]);
      }
      posix_spawn_file_actions_destroy(&fa);
      ::close(pipefd[0]);
      if (devnull >= 0) ::close(devnull);
      if (out_fd >= 0) return;
    }
  }
  out_fd = ::open("PRINTER.TXT", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

}  // namespace

void write(std::string_view bytes) {
  if (capture) {
    capture->append(bytes);
    return;
  }
  if (out_fd < 0) start_job();
  if (out_fd < 0) return;  // a printer that is not there loses the output, as paper would
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(out_fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
}

void writeln(std::string_view line) {
  write(line);
  write("\n");
}

void end_job() {
  if (out_fd >= 0) ::close(out_fd);
  out_fd = -1;
  if (child > 0) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  child = -1;
}

void set_capture(std::string* sink) { capture = sink; }

}  // namespace printer
