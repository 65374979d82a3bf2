// The conventions every keystead-* tool keeps on its command line, in one
// header (each tools/*.cpp is its own executable, so nothing here may need a
// source file of its own):
//
//   --help      the usage and a short description on standard output, status 0
//   --version   "NAME VERSION" on standard output, status 0
//   an unknown option, a missing or surplus argument: one line naming it on
//               standard error, a hint at --help, status 2
//   --opt=VALUE as well as --opt VALUE; "--" ends the options
//   a file or folder that cannot be used: its name and the reason (strerror)
//
// Exit status of every tool: 0 all went well, 1 the work was done and found
// problems (or was refused on its merits), 2 the work could not be done or
// the command line is wrong.
#pragma once

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace cli {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_FAILED = 2;

// One tool's face: its name as the user types it, the synopsis lines and the
// text --help adds below them.
struct Tool {
  const char* name;
  const char* synopsis;     // "usage: ..." lines, each ended by a newline
  const char* description;  // what --help says after the synopsis
};

// The options every tool has; a tool's own table ends with these.
constexpr int OPT_HELP = 'h';
constexpr int OPT_VERSION = 'V';

inline void print_help(const Tool& t) { std::cout << t.synopsis << "\n" << t.description; }

inline void print_version(const Tool& t) { std::cout << t.name << " " << KEYSTEAD_VERSION << "\n"; }

// A wrong command line: one line naming what is wrong, then the hint.
inline int usage_error(const Tool& t, const std::string& what) {
  std::cerr << t.name << ": " << what << "\n"
            << "Try '" << t.name << " --help' for more information.\n";
  return EXIT_FAILED;
}

// A failure of the work: "NAME: what".
inline int fail(const Tool& t, const std::string& what) {
  std::cerr << t.name << ": " << what << "\n";
  return EXIT_FAILED;
}

// What the options parser found.
struct Parsed {
  std::vector<std::pair<int, std::string>> options;  // option code and its value
  std::vector<std::string> operands;                 // everything that is not an option
  bool help = false;
  bool version = false;
  std::string error;  // non-empty: the command line is wrong, and why
};

// Parses argv with getopt_long. `longs` is the tool's own long options (the
// table need not end with a null entry; --help and --version are added).
// Options may stand anywhere among the operands until "--".
inline Parsed parse(int argc, char** argv, std::vector<option> longs) {
  Parsed p;
  longs.push_back({"help", no_argument, nullptr, OPT_HELP});
  longs.push_back({"version", no_argument, nullptr, OPT_VERSION});
  longs.push_back({nullptr, 0, nullptr, 0});
  std::string shorts = ":";  // a leading colon: a missing value reports ':'
  for (const option& o : longs) {
    if (o.name == nullptr || o.flag != nullptr || o.val <= 0 || o.val > 127) continue;
    shorts.push_back(static_cast<char>(o.val));
    if (o.has_arg == required_argument) shorts.push_back(':');
  }
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan (GNU: 0 also resets the parser's own state)
  for (;;) {
    int code = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    // A long option that is wrong is the word just passed; a short one
    // (which may share its word with others) is named by optopt.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const std::string named = word.starts_with("--") || optopt == 0
                                  ? word.substr(0, word.find('='))
                                  : std::string("-") + static_cast<char>(optopt);
    if (code == '?') {
      p.error = "unknown option '" + named + "'";
      return p;
    }
    if (code == ':') {
      p.error = "the option '" + named + "' needs a value";
      return p;
    }
    if (code == OPT_HELP)
      p.help = true;
    else if (code == OPT_VERSION)
      p.version = true;
    else
      p.options.emplace_back(code, optarg != nullptr ? optarg : "");
  }
  for (int i = optind; i < argc; ++i) p.operands.emplace_back(argv[i]);
  return p;
}

// Handles --help, --version and a wrong command line the same way in every
// tool: true when the tool is done, with its exit status in `status`.
inline bool settled(const Tool& t, const Parsed& p, int& status) {
  if (!p.error.empty()) {
    status = usage_error(t, p.error);
    return true;
  }
  if (p.help) {
    print_help(t);
    status = EXIT_DONE;
    return true;
  }
  if (p.version) {
    print_version(t);
    status = EXIT_DONE;
    return true;
  }
  return false;
}

// A whole number from lo to hi written as nothing but its digits (an option's
// value); false for anything else.
inline bool whole_number(const std::string& value, long lo, long hi, long& n) {
  char* end = nullptr;
  errno = 0;
  n = std::strtol(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && errno == 0 && n >= lo && n <= hi;
}

// The reason an operating-system call failed, as the user should read it.
inline std::string reason(int err) { return std::strerror(err); }

// Reads a whole file ("-" is standard input). False with the reason when it
// cannot be read.
inline bool read_file(const std::string& path, std::string& out, std::string& why) {
  out.clear();
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = reason(errno);
    return false;
  }
  char buf[65536];
  std::size_t n;
  errno = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool bad = std::ferror(f) != 0;
  const int err = errno;
  if (f != stdin) std::fclose(f);
  if (bad) {
    // Reading a folder fails here, not at the open.
    why = reason(err != 0 ? err : EIO);
    return false;
  }
  return true;
}

// A file read front to back in blocks ("-" is standard input), for input
// that is never held whole. open() false with the reason when it cannot be
// read at all (missing, not permitted, a folder); read() gives 0 at the end,
// and failed() tells, with the reason, whether that end was a read error.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (f_ != nullptr && f_ != stdin) std::fclose(f_);
  }
  bool open(const std::string& path, std::string& why) {
    f_ = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) {
      why = reason(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fileno(f_), &st) == 0 && S_ISDIR(st.st_mode)) {
      why = reason(EISDIR);
      return false;
    }
    return true;
  }
  std::size_t read(char* buf, std::size_t n) {
    errno = 0;
    const std::size_t got = std::fread(buf, 1, n, f_);
    if (got == 0 && std::ferror(f_) != 0 && err_ == 0) err_ = errno != 0 ? errno : EIO;
    return got;
  }
  bool failed(std::string& why) const {
    if (err_ == 0) return false;
    why = reason(err_);
    return true;
  }

 private:
  std::FILE* f_ = nullptr;
  int err_ = 0;
};

// True when `path` is a folder; otherwise the reason it cannot serve as one
// ("No such file or directory", "Not a directory", "Permission denied").
inline bool is_folder(const std::string& path, std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = reason(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = reason(ENOTDIR);
    return false;
  }
  return true;
}

}  // namespace cli
