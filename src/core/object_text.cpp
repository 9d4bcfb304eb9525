#include "core/object_text.hpp"

#include <algorithm>

#include "core/json_scan.hpp"

namespace velmora::object_text {

namespace {

// The end of the string literal that starts at `at` (past its closing quote), in a checked text.
std::size_t literal_end(std::string_view s, std::size_t at) {
  ++at;
  while (s[at] != '"') at += s[at] == '\\' ? 2 : 1;
  return at + 1;
}

// A checked string literal, quotes included, as the text it stands for.
std::string decoded(std::string_view literal) {
  auto value = json::parse(literal);
  return value ? value->as_string() : std::string();
}

// Byte order of two keys as written (quotes included); escapes, which are rare, are decoded to
// compare.
int compare_keys(std::string_view a, std::string_view b) {
  if (a.find('\\') == std::string_view::npos && b.find('\\') == std::string_view::npos)
    return a.substr(1, a.size() - 2).compare(b.substr(1, b.size() - 2));
  return decoded(a).compare(decoded(b));
}

// The walk of is_compact over a checked document: any byte that the writer would not have put
// there ends it.
class Scan {
 public:
  Scan(std::string_view text, std::vector<std::size_t>* top_keys) : s_(text), top_keys_(top_keys) {}

  bool document() { return value(0) && pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::vector<std::size_t>* top_keys_;
  std::size_t pos_ = 0;

  char next() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  bool string() {
    json_scan::PrettyCheck check(s_);
    check.rewind(pos_);
    if (!check.string()) return false;
    pos_ = check.pos();
    return true;
  }

  bool value(std::size_t depth) {
    switch (next()) {
      case '"': return string();
      case '{': return object(depth);
      case '[': return array(depth);
      default:
        // Literals and numbers are written as they are read; what follows them is looked at
        // by the container or the document's end.
        while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}' && s_[pos_] != ']' &&
               s_[pos_] != ' ' && s_[pos_] != '\n' && s_[pos_] != '\r' && s_[pos_] != '\t')
          ++pos_;
        return true;
    }
  }

  bool array(std::size_t depth) {
    ++pos_;
    if (next() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      if (!value(depth + 1)) return false;
      const char c = next();
      ++pos_;
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool object(std::size_t depth) {
    ++pos_;
    if (next() == '}') {
      ++pos_;
      return true;
    }
    std::string_view previous;
    while (true) {
      const std::size_t begin = pos_;
      if (next() != '"' || !string()) return false;
      const std::string_view key = s_.substr(begin, pos_ - begin);
      // Strictly after the one before: in order, and no key twice.
      if (!previous.empty() && compare_keys(previous, key) >= 0) return false;
      previous = key;
      if (depth == 0 && top_keys_) top_keys_->push_back(begin);
      if (next() != ':') return false;
      ++pos_;
      if (!value(depth + 1)) return false;
      const char c = next();
      ++pos_;
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }
};

}  // namespace

bool is_compact(std::string_view text, std::vector<std::size_t>* top_keys) {
  if (top_keys) top_keys->clear();
  const bool compact = Scan(text, top_keys).document();
  if (!compact && top_keys) top_keys->clear();
  return compact;
}

ObjectText::ObjectText() : text_("{}") {}

ObjectText ObjectText::from_compact(std::string text, std::vector<std::size_t> top_keys) {
  ObjectText out;
  out.text_ = std::move(text);
  out.top_keys_ = std::move(top_keys);
  return out;
}

ObjectText ObjectText::from_value(const json::Value& object) {
  std::string text = json::write_compact(object);
  std::vector<std::size_t> keys;
  is_compact(text, &keys);
  return from_compact(std::move(text), std::move(keys));
}

std::size_t ObjectText::place(std::string_view key, bool& found) const {
  // Compared decoded, against the key as given.
  auto member_key = [&](std::size_t at) {
    std::string_view literal = std::string_view(text_).substr(at, literal_end(text_, at) - at);
    if (literal.find('\\') == std::string_view::npos)
      return std::string(literal.substr(1, literal.size() - 2));
    return decoded(literal);
  };
  std::size_t low = 0;
  std::size_t high = top_keys_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (member_key(top_keys_[mid]) < key)
      low = mid + 1;
    else
      high = mid;
  }
  found = low < top_keys_.size() && member_key(top_keys_[low]) == key;
  return low;
}

bool ObjectText::contains(std::string_view key) const {
  if (std::ranges::any_of(added_, [&](const auto& member) { return member.first == key; }))
    return true;
  bool found = false;
  place(key, found);
  return found;
}

std::optional<json::Value> ObjectText::find(std::string_view key) const {
  for (const auto& [name, value] : added_) {
    if (name == key) return json::parse(value).value_or(json::Value());
  }
  bool found = false;
  const std::size_t at = place(key, found);
  if (!found) return std::nullopt;
  const std::size_t begin = literal_end(text_, top_keys_[at]) + 1;  // past the colon
  const std::size_t end = at + 1 < top_keys_.size() ? top_keys_[at + 1] - 1 : text_.size() - 1;
  return json::parse(std::string_view(text_).substr(begin, end - begin)).value_or(json::Value());
}

void ObjectText::set(std::string key, const json::Value& value) {
  std::string text = json::write_compact(value);
  for (auto& member : added_) {
    if (member.first == key) {
      member.second = std::move(text);
      return;
    }
  }
  added_.emplace_back(std::move(key), std::move(text));
}

json::Body ObjectText::into_body() && {
  // From the last key to the first, so that each splice leaves the offsets before it as
  // they were.
  std::ranges::sort(added_, [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t more = 0;
  for (const auto& [key, value] : added_) more += key.size() * 6 + value.size() + 4;
  if (text_.capacity() < text_.size() + more) text_.reserve(text_.size() + more);

  const std::size_t count = top_keys_.size();
  const std::size_t close = text_.size() - 1;  // the top object's closing brace
  // Where each goes, found while the offsets still hold.
  std::vector<std::pair<std::size_t, bool>> places;
  for (const auto& member : added_) {
    bool found = false;
    const std::size_t at = place(member.first, found);
    places.emplace_back(at, found);
  }
  bool appended = false;
  for (std::size_t i = 0; i < added_.size(); ++i) {
    const auto& [key, value] = added_[i];
    const auto [at, found] = places[i];
    if (found) {
      const std::size_t begin = literal_end(text_, top_keys_[at]) + 1;  // past the colon
      const std::size_t end = at + 1 < count ? top_keys_[at + 1] - 1 : close;
      text_.replace(begin, end - begin, value);
      continue;
    }
    std::string member;
    json::write_string(key, member);
    member += ':';
    member += value;
    if (at < count) {
      member += ',';
      text_.insert(top_keys_[at], member);
    } else {
      // After the last member: a comma before it when there is one, and after it when a
      // later key went there already.
      if (count > 0) member.insert(member.begin(), ',');
      if (count == 0 && appended) member += ',';
      text_.insert(close, member);
      appended = true;
    }
  }
  added_.clear();
  top_keys_.clear();
  return json::Body::compact_text(std::move(text_));
}

}  // namespace velmora::object_text
