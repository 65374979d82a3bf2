// The conventions every keystead-* tool keeps on its command line, in one
// header (each tools/*.cpp is its own executable, so nothing here may need a
// source file of its own):
//
//   --help      the usage and a short description on standard output, status 0
//   --version   "NAME VERSION" on standard output, status 0
//   an unknown option, a missing or surplus argument: one line naming it on
//               standard error, a hint at --help, status 2
//   --opt=VALUE as well as --opt VALUE; "--" ends the options
//   an abbreviation names one option; an ambiguous one names the choices
//   an option that takes no value refuses one; a missing value names the
//               option that lacks it; an option with a value given twice is
//               refused, unless the tool lets it repeat
//   a file or folder that cannot be used: its name and the reason (strerror)
//   standard output checked to its end: a write that failed (a full disk,
//               a closed pipe) says "cannot write the output: REASON", status 2
//
// Exit status of every tool: 0 all went well, 1 the work was done and found
// problems (or was refused on its merits), 2 the work could not be done or
// the command line is wrong.
#pragma once

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitProblems = 1;
constexpr int kExitFailed = 2;

// One tool's face: its name as the user types it, the synopsis lines and the
// text --help adds below them.
struct Tool {
  const char* name;
  const char* synopsis;     // "usage: ..." lines, each ended by a newline
  const char* description;  // what --help says after the synopsis
};

// The options every tool has; a tool's own table ends with these.
constexpr int kOptHelp = 'h';
constexpr int kOptVersion = 'V';

inline void print_help(const Tool& t) { std::cout << t.synopsis << "\n" << t.description; }

inline void print_version(const Tool& t) { std::cout << t.name << " " << KEYSTEAD_VERSION << "\n"; }

// A wrong command line: one line naming what is wrong, then the hint.
inline int usage_error(const Tool& t, const std::string& what) {
  std::cerr << t.name << ": " << what << "\n"
            << "Try '" << t.name << " --help' for more information.\n";
  return kExitFailed;
}

// A failure of the work: "NAME: what".
inline int fail(const Tool& t, const std::string& what) {
  std::cerr << t.name << ": " << what << "\n";
  return kExitFailed;
}

// What the options parser found.
struct Parsed {
  std::vector<std::pair<int, std::string>> options;  // option code and its value
  std::vector<std::string> operands;                 // everything that is not an option
  bool help = false;
  bool version = false;
  std::string error;  // non-empty: the command line is wrong, and why
};

// The long options of `longs` that `word` (without its leading "--" and any
// "=VALUE") abbreviates, or the one it names exactly.
inline std::vector<const option*> matching(const std::vector<option>& longs,
                                           const std::string& word) {
  std::vector<const option*> found;
  for (const option& o : longs) {
    if (o.name == nullptr) continue;
    const std::string name = o.name;
    if (name == word) return {&o};
    if (name.starts_with(word)) found.push_back(&o);
  }
  return found;
}

// Parses argv with getopt_long. `longs` is the tool's own long options (the
// table need not end with a null entry; --help and --version are added);
// `repeatable` the codes of those that may be given more than once.
// Options may stand anywhere among the operands until "--".
inline Parsed parse(int argc, char** argv, std::vector<option> longs,
                    const std::set<int>& repeatable = {}) {
  Parsed p;
  longs.push_back({"help", no_argument, nullptr, kOptHelp});
  longs.push_back({"version", no_argument, nullptr, kOptVersion});
  std::vector<option> table = longs;
  table.push_back({nullptr, 0, nullptr, 0});
  std::string shorts = ":";  // a leading colon: a missing value reports ':'
  for (const option& o : longs) {
    if (o.flag != nullptr || o.val <= 0 || o.val > 127) continue;
    shorts.push_back(static_cast<char>(o.val));
    if (o.has_arg == required_argument) shorts.push_back(':');
  }
  auto name_of = [&longs](int code) {
    for (const option& o : longs)
      if (o.val == code) return std::string("--") + o.name;
    return std::string("-") + static_cast<char>(code);
  };
  std::set<int> seen;
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan (GNU: 0 also resets the parser's own state)
  for (;;) {
    int code = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr);
    if (code == -1) break;
    // A long option that is wrong is the word just passed; a short one
    // (which may share its word with others) is named by optopt.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const bool is_long = word.starts_with("--");
    const std::string named = is_long || optopt == 0 ? word.substr(0, word.find('='))
                                                     : std::string("-") + static_cast<char>(optopt);
    if (code == '?') {
      std::vector<const option*> found =
          is_long ? matching(longs, named.substr(2)) : std::vector<const option*>{};
      if (found.size() > 1) {
        std::string choices;
        for (std::size_t k = 0; k < found.size(); ++k)
          choices += std::string(k == 0                  ? ""
                                 : k + 1 == found.size() ? " or "
                                                         : ", ") +
                     "--" + found[k]->name;
        p.error = "the option '" + named + "' is ambiguous: " + choices;
      } else if (found.size() == 1 && found[0]->has_arg == no_argument &&
                 word.find('=') != std::string::npos) {
        p.error = "the option '--" + std::string(found[0]->name) + "' takes no value";
      } else {
        p.error = "unknown option '" + named + "'";
      }
      return p;
    }
    if (code == ':') {
      p.error = "the option '" + named + "' needs a value";
      return p;
    }
    if (code == kOptHelp) {
      p.help = true;
      continue;
    }
    if (code == kOptVersion) {
      p.version = true;
      continue;
    }
    if (optarg != nullptr) {
      // A value that is the next option (--rate --years 30) was forgotten.
      const std::string value = optarg;
      if (value.empty() || (value.starts_with("--") && value.size() > 2))
        p.error = "the option '" + name_of(code) + "' needs a value";
      else if (!seen.insert(code).second && !repeatable.contains(code))
        p.error = "the option '" + name_of(code) + "' is given twice";
      if (!p.error.empty()) return p;
    }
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
    status = kExitDone;
    return true;
  }
  if (p.version) {
    print_version(t);
    status = kExitDone;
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

// Standard output as a tool writes it: std::cout is pointed at this buffer,
// which writes to file descriptor 1 and keeps the reason of the first write
// that failed (what follows it is dropped, as it could not arrive either).
class CheckedOutput : public std::streambuf {
 public:
  CheckedOutput() { setp(buf_, buf_ + sizeof buf_); }
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;
  int error() const { return err_; }
  // Writes what is held, then closes the descriptor (where a file system may
  // report a write it had accepted). The first failure's reason, or 0.
  int finish() {
    sync();
    if (::close(STDOUT_FILENO) != 0 && err_ == 0 && errno != EBADF && errno != EINTR) err_ = errno;
    return err_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* at = pbase();
    while (err_ == 0 && at < pptr()) {
      ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        err_ = n < 0 ? errno : EIO;
      else
        at += n;
    }
    setp(buf_, buf_ + sizeof buf_);
    return err_ == 0;
  }
  char buf_[1 << 16];
  int err_ = 0;
};

// Runs a tool's main part with its standard output checked: the exit status
// it gives, or kExitFailed with the reason when its output could not all be
// written.
inline int run_with_checked_output(const Tool& t, const std::function<int()>& work) {
  static CheckedOutput out;  // outlives anything written at exit
  std::streambuf* before = std::cout.rdbuf(&out);
  int status = work();
  std::cout.flush();
  int err = out.finish();
  std::cout.rdbuf(before);
  if (err != 0) return fail(t, "cannot write the output: " + reason(err));
  return status;
}

}  // namespace cli
