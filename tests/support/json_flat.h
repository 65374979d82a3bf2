// A small JSON reader for the tests of what the tools write: the whole text
// must be one JSON value, and it is flattened into paths ("schedule[0].paid")
// with their values, strings kept in their quotes so that a test sees
// whether a figure was written as a number.
#pragma once

#include <cctype>
#include <map>
#include <string>

namespace harness {

class JsonFlat {
 public:
  // False, with where it went wrong, when `text` is not one JSON value.
  bool read(const std::string& text, std::map<std::string, std::string>& out, std::string& error) {
    s_ = &text;
    at_ = 0;
    out_ = &out;
    out.clear();
    bool ok = value("") && (blanks(), at_ == text.size());
    if (!ok) error = "not JSON at byte " + std::to_string(at_);
    return ok;
  }

 private:
  void blanks() {
    while (at_ < s_->size() && std::isspace(static_cast<unsigned char>((*s_)[at_]))) ++at_;
  }
  bool eat(char c) {
    blanks();
    if (at_ < s_->size() && (*s_)[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool string(std::string& text) {
    if (!eat('"')) return false;
    std::size_t start = at_;
    while (at_ < s_->size() && (*s_)[at_] != '"') at_ += (*s_)[at_] == '\\' ? 2 : 1;
    if (at_ >= s_->size()) return false;
    text = s_->substr(start, at_++ - start);
    return true;
  }
  bool value(const std::string& path) {
    blanks();
    if (at_ >= s_->size()) return false;
    char c = (*s_)[at_];
    if (c == '{') {
      ++at_;
      if (eat('}')) return true;
      do {
        std::string key;
        if (!string(key) || !eat(':') || !value(path.empty() ? key : path + "." + key))
          return false;
      } while (eat(','));
      return eat('}');
    }
    if (c == '[') {
      ++at_;
      if (eat(']')) return true;
      int k = 0;
      do {
        if (!value(path + "[" + std::to_string(k++) + "]")) return false;
      } while (eat(','));
      return eat(']');
    }
    if (c == '"') {
      std::string text;
      if (!string(text)) return false;
      (*out_)[path] = "\"" + text + "\"";
      return true;
    }
    // A number: -?digits[.digits][e[+-]digits]
    std::size_t start = at_;
    if ((*s_)[at_] == '-') ++at_;
    auto digits = [this] {
      std::size_t from = at_;
      while (at_ < s_->size() && std::isdigit(static_cast<unsigned char>((*s_)[at_]))) ++at_;
      return at_ > from;
    };
    if (!digits()) return false;
    if (at_ < s_->size() && (*s_)[at_] == '.' && (++at_, !digits())) return false;
    if (at_ < s_->size() && ((*s_)[at_] == 'e' || (*s_)[at_] == 'E')) {
      ++at_;
      if (at_ < s_->size() && ((*s_)[at_] == '+' || (*s_)[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    (*out_)[path] = s_->substr(start, at_ - start);
    return true;
  }

  const std::string* s_ = nullptr;
  std::size_t at_ = 0;
  std::map<std::string, std::string>* out_ = nullptr;
};

}  // namespace harness
