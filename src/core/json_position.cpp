#include "core/json_position.hpp"

#include "core/json.hpp"

namespace velmora::json_position {

namespace {

// Walks a document already known to be well-formed, so it checks nothing: it only finds where
// values begin and end.
class Walker {
 public:
  explicit Walker(std::string_view text) : s_(text) {}

  std::size_t at() const { return i_; }

  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  // Past a string literal; the decoded text when asked (escapes make keys differ from bytes).
  void string(std::string* decoded = nullptr) {
    std::size_t start = i_++;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
    if (decoded) {
      auto value = json::parse(s_.substr(start, i_ - start));
      *decoded = value && value->is_string() ? value->as_string() : std::string();
    }
  }

  // Past one value of any kind.
  void value() {
    if (i_ >= s_.size()) return;
    if (s_[i_] == '"') return string();
    if (s_[i_] != '{' && s_[i_] != '[') {
      while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' &&
             s_[i_] != '\t' && s_[i_] != '\n' && s_[i_] != '\r')
        ++i_;
      return;
    }
    std::size_t depth = 0;
    do {
      if (s_[i_] == '"') {
        string();
        continue;
      }
      if (s_[i_] == '{' || s_[i_] == '[') ++depth;
      if (s_[i_] == '}' || s_[i_] == ']') --depth;
      ++i_;
    } while (depth > 0 && i_ < s_.size());
  }

  // From the opening brace of an object to the value of its member `key`.
  bool member(const std::string& key) {
    if (i_ >= s_.size() || s_[i_] != '{') return false;
    ++i_;
    while (true) {
      blanks();
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      std::string name;
      string(&name);
      blanks();
      ++i_;  // the colon
      blanks();
      if (name == key) return true;
      value();
      blanks();
      if (i_ >= s_.size() || s_[i_] != ',') return false;
      ++i_;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<Position> locate(std::string_view text, std::span<const std::string> path) {
  Walker walk(text);
  walk.blanks();
  for (const std::string& key : path)
    if (!walk.member(key)) return std::nullopt;
  Position p;
  for (std::size_t i = 0; i < walk.at(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

std::string describe(Position position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

}  // namespace velmora::json_position
