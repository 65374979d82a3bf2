// Program entry for the terminal build: takes over the terminal, runs the
// program, and on every way out runs the shutdown hooks, restores the terminal
// and writes the last screen again on the normal screen.
//
// The program takes no arguments. --help and --version print to standard
// output and end with status 0 before the terminal is touched; any other
// argument is refused with one line on standard error and status 2.
//
// Exit status: whatever end_program gave (0 after Q, 1 after a run-time error
// report). An uncaught exception becomes the run-time error report with error
// number FF, status 1. A SIGTERM, SIGHUP, SIGINT or SIGQUIT unwinds like a normal end
// and then ends the process by that same signal (default action), so the
// parent sees what it sent: a shell reports 128 plus the signal number.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "platform/backend.h"
#include "platform/display_map.h"
#include "platform/terminal.h"
#include "program/failure_report.h"
#include "program/main_menu.h"

namespace {

constexpr const char* kHelp =
    "usage: keystead\n"
    "\n"
    "The real-estate office program for the text terminal: loans and their\n"
    "amortization, buyer qualification, and the office's listings. It works in\n"
    "the folder it is started in and takes no arguments; everything is chosen\n"
    "from its menus, by keyboard, in a window of at least 80 by 25.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Environment:\n"
    "  KEYSTEAD_DRIVE_B, KEYSTEAD_DRIVE_C  the folders of the drives B: and C:\n"
    "                            (both the current folder by default)\n"
    "  KEYSTEAD_PRINTER          the print command, run as /bin/sh -c with each\n"
    "                            report on its standard input (PRINTER.TXT without)\n"
    "  KEYSTEAD_PRINTER_CHARSET  cp437: reports in the PC's own character set\n"
    "                            rather than UTF-8\n"
    "  KEYSTEAD_DATA_DIR         the folder of the standard REAL.MSK, when it is\n"
    "                            not installed beside the program\n"
    "  KEYSTEAD_BOOK             a PostgreSQL connection string or URI\n"
    "                            (host=... dbname=..., postgresql://..., service=...):\n"
    "                            the listings are kept in that shared book rather\n"
    "                            than in the office folder; its password comes from\n"
    "                            ~/.pgpass or PGPASSWORD\n"
    "  KEYSTEAD_BOOK_ROWS        how many of the book's listings the desk keeps in\n"
    "                            memory (16384 by default, 0 for none)\n"
    "  NO_COLOR                  set: a monochrome screen\n"
    "  TERM                      the terminal's type\n"
    "  LC_ALL, LC_CTYPE, LANG    the terminal's character set\n"
    "\n"
    "'man keystead' lists the keys and the files.\n"
    "\n"
    "Exit status: 0 after Q; 1 after a message that ends the program (no mask,\n"
    "a fatal error, an error report); 2 for a wrong command line; 128 plus the\n"
    "signal's number when a signal ended it.\n";

// The hint that closes every refusal of the command line.
constexpr const char* kTryHelp = "Try 'keystead --help' for more information.\n";

// --help and --version, or a refusal: true when the program is done, with its
// exit status.
bool command_line_done(int argc, char** argv, int& status) {
  const option longs[] = {{"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, 'V'},
                          {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int code;
  bool help = false, version = false;
  while ((code = getopt_long(argc, argv, "hV", longs, nullptr)) != -1) {
    if (code == 'h') {
      help = true;
    } else if (code == 'V') {
      version = true;
    } else {
      std::string word = argv[optind - 1];
      if (!word.starts_with("--") && optopt != 0)
        word = std::string("-") + static_cast<char>(optopt);
      std::fprintf(stderr, "keystead: unknown option '%s'\n%s",
                   word.substr(0, word.find('=')).c_str(), kTryHelp);
      status = 2;
      return true;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "keystead: takes no arguments ('%s'); start it in the office's folder\n%s",
                 argv[optind], kTryHelp);
    status = 2;
    return true;
  }
  if (help) std::fputs(kHelp, stdout);
  if (version && !help) std::printf("keystead %s\n", KEYSTEAD_VERSION);
  status = 0;
  // What could not be written is said, as the tools say it.
  if ((help || version) && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
    std::fprintf(stderr, "keystead: cannot write the output: %s\n", std::strerror(errno));
    status = 2;
  }
  return help || version;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; command_line_done(argc, argv, status)) return status;
  if (!terminal::start()) {
    terminal::restore();
    return 1;
  }
  platform::set_backend(&terminal::backend());

  int status = 0;
  try {
    program::program_entry();
  } catch (const base::Failure& f) {
    program::show_failure(f);
    status = f.status;
  } catch (const platform::ProgramEnd& e) {
    status = e.status;
  } catch (...) {
    try {
      platform::runtime_error(false, 0xFF, 0);
    } catch (const platform::ProgramEnd& e) {
      status = e.status;
    }
  }

  platform::run_shutdown_hooks();
  terminal::restore();
  platform::set_backend(nullptr);

  int sig = terminal::termination_signal();
  // The last screen stays readable: the alternate screen went with the program
  // (a terminal without one still shows it). After a hang-up nobody is there
  // to read it.
  if (sig != SIGHUP && terminal::alternate_screen()) {
    std::string text = display_map::final_screen_text(terminal::utf8_terminal());
    if (!text.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
  }
  if (sig != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return 128 + sig;
  }
  return status;
}
