#include "core/json_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "core/json.hpp"

namespace velmora::json_scan {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_byte(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Keys are short: a loop of our own beats a call to memcmp. Byte order, as the writer sorts.
int key_compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool key_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A checked string literal, quotes included, as the text it stands for: a key with escapes
// (rare) is compared decoded.
std::string decoded(std::string_view literal) {
  auto value = json::parse(literal);
  return value ? value->as_string() : std::string();
}

// The quotes and backslashes among eight bytes, each marked by its high bit. The lowest mark
// is always right; marks above it may be false alarms.
std::uint64_t quote_or_backslash(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x; };
  return (zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'))) & kHigh;
}

// The bytes among eight that need a look of their own in a string: a quote, a backslash, a
// control character, a byte of 0x80 or more; marked the same way.
std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  return quote_or_backslash(w) | ((((w - kOnes * 0x20) & ~w) | w) & kHigh);
}

}  // namespace

struct Walk::Keys {
  std::vector<std::string_view> open;  // keys of every object open on the way down
  std::deque<std::string> decoded;     // keys that had escapes, decoded
};

Walk::Walk(std::string_view text, bool unique_keys, std::size_t max_depth)
    : s_(text), max_depth_(max_depth), keys_(unique_keys ? std::make_unique<Keys>() : nullptr) {}

Walk::~Walk() = default;

bool Walk::fault(std::size_t at, const char* message) {
  if (!fault_message_) {
    fault_message_ = message;
    fault_at_ = at;
  }
  return false;
}

bool Walk::fault_or_end(std::size_t at, const char* message) {
  return at >= s_.size() ? fault(s_.size(), json::fault::kEndOfInput) : fault(at, message);
}

void Walk::moved(std::string_view text, std::size_t from, std::size_t by) {
  s_ = text;
  pos_ += by;
  // What lies between the white space counted and `from` holds no line feed.
  counted_to_ = std::max(counted_to_, from) + by;
  moved_ += by;
}

json::ParseError Walk::error() const {
  // As the reader counts: lines from 1, the column of the byte at fault from 1, or the number
  // of bytes on the last line when the fault is the end of the text.
  std::size_t line = 1 + lines_;
  std::size_t start = line_start_;
  const std::size_t end = std::min(fault_at_, s_.size());
  for (std::size_t i = counted_to_; i < end; ++i) {
    if (s_[i] == '\n') {
      ++line;
      start = i + 1 - moved_;
    }
  }
  std::size_t column = end - moved_ - start;
  if (fault_at_ < s_.size()) ++column;
  return json::ParseError{fault_message_ ? fault_message_ : json::fault::kExpectedValue, line, column};
}

char Walk::peek() {
  skip_ws();
  return pos_ < s_.size() ? s_[pos_] : '\0';
}

bool Walk::at_end() {
  skip_ws();
  return pos_ == s_.size();
}

bool Walk::value(std::size_t depth) {
  skip_ws();
  return any_value(depth);
}

bool Walk::number(std::string_view& text) {
  skip_ws();
  const std::size_t begin = pos_;
  if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
  if (!number()) return false;
  text = s_.substr(begin, pos_ - begin);
  return true;
}

bool Walk::open_object(std::size_t depth, bool& first) {
  skip_ws();
  if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
  if (s_[pos_] != '{') return fault(pos_, json::fault::kExpectedValue);
  if (depth + 1 > max_depth_) return fault(pos_, json::fault::kTooDeep);
  ++pos_;
  first = true;
  return true;
}

Walk::Next Walk::member(bool& first, std::string_view& key, std::string& scratch) {
  skip_ws();
  if (pos_ >= s_.size()) return Next::kFault;
  // A closing brace may follow the opening one or a member, never a comma.
  if (s_[pos_] == '}') {
    ++pos_;
    return Next::kEnd;
  }
  if (!first) {
    if (s_[pos_] != ',') return Next::kFault;
    ++pos_;
    skip_ws();
  }
  first = false;
  const std::size_t begin = pos_;
  bool escaped = false;
  if (pos_ >= s_.size() || s_[pos_] != '"' || !string(escaped)) return Next::kFault;
  if (escaped) {
    scratch = decoded(s_.substr(begin, pos_ - begin));
    key = scratch;
  } else {
    key = s_.substr(begin + 1, pos_ - begin - 2);
  }
  skip_ws();
  if (pos_ >= s_.size() || s_[pos_] != ':') return Next::kFault;
  ++pos_;
  skip_ws();
  return Next::kMember;
}

[[gnu::always_inline]] inline void Walk::skip_ws() {
  // Most tokens follow the one before at once, or after a single space (": ", ", "): both
  // are settled here without the run loop's eight-byte load.
  if (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) > ' ') return;
  if (pos_ + 1 < s_.size() && s_[pos_] == ' ' && static_cast<unsigned char>(s_[pos_ + 1]) > ' ') {
    ++pos_;
    return;
  }
  skip_ws_run();
}

void Walk::skip_ws_run() {
  // Indents of pretty text are long runs of spaces: eight at a time.
  constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
  std::uint64_t word = 0;
  while (pos_ + sizeof word <= s_.size() &&
         (std::memcpy(&word, s_.data() + pos_, sizeof word), word == kSpaces))
    pos_ += sizeof word;
  while (pos_ < s_.size() && is_ws(s_[pos_])) {
    if (s_[pos_] == '\n') {
      ++lines_;
      line_start_ = pos_ + 1 - moved_;
    }
    ++pos_;
  }
  counted_to_ = pos_;
}

bool Walk::literal(std::string_view word) {
  if (s_.substr(pos_, word.size()) != word) {
    // The reader points at the first byte that differs.
    std::size_t i = 0;
    while (pos_ + i < s_.size() && s_[pos_ + i] == word[i]) ++i;
    return fault_or_end(pos_ + i, json::fault::kExpectedValue);
  }
  pos_ += word.size();
  return true;
}

bool Walk::any_value(std::size_t depth) {
  if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
  switch (s_[pos_]) {
    case 'n': return literal("null");
    case 't': return literal("true");
    case 'f': return literal("false");
    case '"': {
      bool escaped = false;
      return string(escaped);
    }
    case '[':
    case '{': {
      if (!layout_) return s_[pos_] == '[' ? array(depth + 1) : object(depth + 1);
      const std::size_t start = pos_;
      if (!(s_[pos_] == '[' ? array(depth + 1) : object(depth + 1))) return false;
      // Noted as it closes; the writer looks it up by where it opens.
      if (pos_ - start >= large_from_) layout_->large.push_back(Layout::Span{start, pos_});
      return true;
    }
    default: return number();
  }
}

bool Walk::digits() {
  std::size_t start = pos_;
  while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
  return pos_ > start;
}

bool Walk::number() {
  if (s_[pos_] == '-') {
    ++pos_;
  } else if (!is_digit(s_[pos_])) {
    return fault(pos_, json::fault::kExpectedValue);  // no value starts with this byte
  }
  if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fault_or_end(pos_, json::fault::kInvalidNumber);
  if (s_[pos_] == '0') {
    ++pos_;
    if (pos_ < s_.size() && is_digit(s_[pos_])) return fault(pos_, json::fault::kLeadingZero);
  } else {
    digits();
  }
  if (pos_ < s_.size() && s_[pos_] == '.') {
    ++pos_;
    if (!digits()) return fault_or_end(pos_, json::fault::kInvalidNumber);
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digits()) return fault_or_end(pos_, json::fault::kInvalidNumber);
  }
  return true;
}

bool Walk::hex4(unsigned& v) {
  if (pos_ + 4 > s_.size()) return fault(s_.size(), json::fault::kEndOfInput);
  v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = json::hex_digit(s_[pos_ + static_cast<std::size_t>(k)]);
    if (h < 0) return fault(pos_ + static_cast<std::size_t>(k), json::fault::kInvalidEscape);
    v = (v << 4) | static_cast<unsigned>(h);
  }
  pos_ += 4;
  return true;
}

bool Walk::escape() {
  const std::size_t start = pos_;
  ++pos_;  // backslash
  if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
  char e = s_[pos_++];
  if (std::strchr("\"\\/bfnrt", e) && e != '\0') return true;
  if (e != 'u') return fault(pos_ - 1, json::fault::kInvalidEscape);
  unsigned cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fault(start, json::fault::kLoneSurrogate);
  if (cp < 0xD800 || cp > 0xDBFF) return true;
  if (s_.substr(pos_, 2) != "\\u") return fault(start, json::fault::kLoneSurrogate);
  pos_ += 2;
  unsigned low = 0;
  if (!hex4(low)) return false;
  return low >= 0xDC00 && low <= 0xDFFF ? true : fault(start, json::fault::kLoneSurrogate);
}

[[gnu::always_inline]] inline bool Walk::string(bool& escaped) {
  // Most strings are short and plain: the first byte to look at is their closing quote. That
  // case is settled here; anything else goes on in string_rest().
  auto bytes = reinterpret_cast<const unsigned char*>(s_.data());
  std::size_t at = pos_ + 1;
  std::uint64_t word = 0;
  while (at + sizeof word <= s_.size()) {
    std::memcpy(&word, bytes + at, sizeof word);
    if (std::uint64_t marks = special_bytes(word)) {
      at += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      if (bytes[at] == '"') {
        pos_ = at + 1;
        return true;
      }
      break;
    }
    at += sizeof word;
  }
  pos_ = at;
  return string_rest(escaped);
}

bool Walk::string_rest(bool& escaped) {
  auto bytes = reinterpret_cast<const unsigned char*>(s_.data());
  while (pos_ < s_.size()) {
    // Most of a string is plain ASCII: eight bytes at a time up to the next byte to look at.
    std::uint64_t word = 0;
    while (pos_ + sizeof word <= s_.size()) {
      std::memcpy(&word, bytes + pos_, sizeof word);
      if (std::uint64_t marks = special_bytes(word)) {
        pos_ += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        break;
      }
      pos_ += sizeof word;
    }
    if (pos_ >= s_.size()) break;
    unsigned char c = bytes[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      if (!escape()) return false;
    } else if (c < 0x20) {
      return fault(pos_, json::fault::kControlCharacter);
    } else if (c >= 0x80) {
      // A run of bytes of 0x80 or more holds whole sequences only when it is UTF-8.
      std::size_t end = pos_;
      while (end < s_.size() && bytes[end] >= 0x80) ++end;
      if (!json::is_valid_utf8(s_.substr(pos_, end - pos_))) {
        // The reader names the first sequence that is not.
        std::size_t at = pos_;
        while (std::size_t n = json::utf8_length(s_.substr(at, end - at))) at += n;
        return fault(at, json::fault::kInvalidUtf8);
      }
      pos_ = end;
    } else {
      ++pos_;
    }
  }
  return fault(s_.size(), json::fault::kEndOfInput);
}

bool Walk::enter(std::size_t depth, char close, bool& empty) {
  if (depth > max_depth_) return fault(pos_, json::fault::kTooDeep);
  ++pos_;
  skip_ws();
  empty = pos_ < s_.size() && s_[pos_] == close;
  if (empty) ++pos_;
  return true;
}

bool Walk::array(std::size_t depth) {
  bool empty = false;
  if (!enter(depth, ']', empty)) return false;
  if (empty) return true;
  while (true) {
    skip_ws();
    if (!any_value(depth)) return false;
    skip_ws();
    if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
    char c = s_[pos_++];
    if (c == ']') return true;
    if (c != ',') return fault(pos_ - 1, json::fault::kArrayNext);
  }
}

bool Walk::object(std::size_t depth) {
  bool empty = false;
  if (!enter(depth, '}', empty)) return false;
  if (empty) return true;
  const std::size_t base = keys_ ? keys_->open.size() : 0;
  const std::size_t decoded_base = keys_ ? keys_->decoded.size() : 0;
  while (true) {
    skip_ws();
    const std::size_t begin = pos_;
    bool escaped = false;
    if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
    if (s_[pos_] != '"') return fault(pos_, json::fault::kMemberName);
    if (!string(escaped)) return false;
    if (keys_) {
      std::string_view key = s_.substr(begin + 1, pos_ - begin - 2);
      if (escaped) key = keys_->decoded.emplace_back(decoded(s_.substr(begin, pos_ - begin)));
      keys_->open.push_back(key);
    }
    skip_ws();
    if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
    if (s_[pos_] != ':') return fault(pos_, json::fault::kColon);
    ++pos_;
    skip_ws();
    if (!any_value(depth)) return false;
    skip_ws();
    if (pos_ >= s_.size()) return fault(pos_, json::fault::kEndOfInput);
    char c = s_[pos_++];
    if (c == '}') break;
    if (c != ',') return fault(pos_ - 1, json::fault::kObjectNext);
  }
  if (!keys_) return true;
  const bool unique = unique_since(base);
  keys_->open.resize(base);
  keys_->decoded.resize(decoded_base);
  return unique;
}

void Walk::note_large(Layout& layout, std::size_t large_from) {
  layout_ = &layout;
  large_from_ = large_from;
}

// True when the keys pushed since `base` are all different. Most objects are small: comparing
// every pair costs less than sorting them.
bool Walk::unique_since(std::size_t base) {
  auto first = keys_->open.begin() + static_cast<std::ptrdiff_t>(base);
  auto last = keys_->open.end();
  if (last - first <= 8) {
    for (auto a = first; a != last; ++a)
      for (auto b = a + 1; b != last; ++b)
        if (*a == *b) return false;
    return true;
  }
  std::sort(first, last);
  return std::adjacent_find(first, last) == last;
}

bool PrettyCheck::literal(std::string_view exact) {
  if (s_.substr(pos_, exact.size()) != exact) return false;
  pos_ += exact.size();
  return true;
}

bool PrettyCheck::line(std::size_t level) {
  if (pos_ >= s_.size() || s_[pos_] != '\n') return false;
  const std::size_t spaces = 2 * level;
  if (s_.size() - pos_ - 1 < spaces) return false;
  for (std::size_t i = 1; i <= spaces; ++i)
    if (s_[pos_ + i] != ' ') return false;
  pos_ += spaces + 1;
  return true;
}

bool PrettyCheck::string() {
  if (pos_ >= s_.size() || s_[pos_] != '"') return false;
  ++pos_;
  while (pos_ < s_.size()) {
    const char c = s_[pos_++];
    if (c == '"') return true;
    if (c != '\\') continue;  // the text is valid: no raw control character
    if (pos_ >= s_.size()) return false;
    const char e = s_[pos_++];
    if (std::strchr("\"\\bfnrt", e) && e != '\0') continue;
    // Only the other control characters are written as \u00xx, in lower case.
    if (e != 'u' || s_.substr(pos_, 2) != "00" || pos_ + 4 > s_.size()) return false;
    const char hi = s_[pos_ + 2];
    const char lo = s_[pos_ + 3];
    if ((hi != '0' && hi != '1') || !((lo >= '0' && lo <= '9') || (lo >= 'a' && lo <= 'f')))
      return false;
    const int code = (hi - '0') * 16 + json::hex_digit(lo);
    if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return false;
    pos_ += 4;
  }
  return false;
}

bool PrettyCheck::value(std::size_t level) {
  if (pos_ >= s_.size()) return false;
  const char open = s_[pos_];
  if (open == '"') return string();
  if (open != '[' && open != '{') {
    // Literals and number text are written as they are read. White space where a value
    // should begin (an empty array laid over lines) is no value at all.
    const std::size_t begin = pos_;
    while (pos_ < s_.size() && !is_ws(s_[pos_]) && s_[pos_] != ',' && s_[pos_] != ']' &&
           s_[pos_] != '}')
      ++pos_;
    return pos_ > begin;
  }
  const char close = open == '[' ? ']' : '}';
  ++pos_;
  if (literal(std::string_view(&close, 1))) return true;
  std::string_view previous;  // the key before, as written
  bool first = true;
  while (true) {
    if (!first && !literal(",")) break;
    if (!line(level + 1)) return false;
    if (open == '{') {
      const std::size_t begin = pos_;
      if (!string()) return false;
      std::string_view key = s_.substr(begin, pos_ - begin);
      if (!first) {
        // In byte order of the keys as read; escapes (rare) are decoded to compare.
        const bool plain = key.find('\\') == std::string_view::npos &&
                           previous.find('\\') == std::string_view::npos;
        if (plain ? !(previous.substr(1, previous.size() - 2) < key.substr(1, key.size() - 2))
                  : !(decoded(previous) < decoded(key)))
          return false;
      }
      previous = key;
      if (!literal(": ")) return false;
    }
    if (!value(level + 1)) return false;
    first = false;
  }
  return line(level) && literal(std::string_view(&close, 1));
}

namespace {

// The text a Writer makes: a cursor into the string's own storage, so that a byte written
// costs a store and a bound check instead of a library call. The string holds exactly the text
// again whenever it is handed on (sync()) and when the cursor goes.
//
// Made in place, the cursor writes from the start of the string that holds the text being
// read, never past the place it is read from: pieces may overlap the text they come from.
class Out {
 public:
  explicit Out(std::string& s) : s_(s), len_(s.size()) { adopt(); }
  struct InPlace {};
  Out(std::string& s, InPlace) : s_(s), p_(s.data()), cap_(s.size()) {}
  ~Out() { sync(); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  std::size_t size() const { return len_; }
  const char* data() const { return p_; }
  char* data() { return p_; }
  std::string_view view() const { return {p_, len_}; }
  [[gnu::always_inline]] void push_back(char c) {
    if (len_ == cap_) grow(1);
    p_[len_++] = c;
  }
  [[gnu::always_inline]] void append(std::string_view t) {
    if (cap_ - len_ < t.size()) grow(t.size());
    copy(p_ + len_, t.data(), t.size());
    len_ += t.size();
  }
  void append(const char* t, std::size_t n) { append(std::string_view(t, n)); }
  void resize(std::size_t n) { len_ = n; }  // only ever shrinks
  void clear() { len_ = 0; }
  // Counts `n` bytes that already stand where they are written (in place).
  void skip(std::size_t n) { len_ += n; }
  // Follows the string in place after it was resized.
  void repoint() {
    p_ = s_.data();
    cap_ = s_.size();
  }
  // The string with exactly the text made so far, for code that appends to a string.
  std::string& sync() {
    s_.resize(len_);
    return s_;
  }
  // Takes the string back after sync().
  void adopt() {
    len_ = s_.size();
    room(std::max(s_.capacity(), len_ + 64));
  }

 private:
  std::string& s_;
  char* p_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;

  // Most pieces are a few bytes long (keys, short strings, numbers): two overlapping loads
  // and stores instead of a call, reading nothing outside the source. Every load comes before
  // the stores, or the copy runs forward: a piece may be moved down over itself.
  [[gnu::always_inline]] static void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a = 0, b = 0;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a = 0, b = 0;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memmove(to, from, n);
    }
  }

  void grow(std::size_t more) { room(std::max(2 * cap_, len_ + more + 64)); }
  // Room for `n` bytes; the bytes past len_ are written before they are read.
  void room(std::size_t n) {
    s_.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
    p_ = s_.data();
    cap_ = n;
  }
};

// The first eight bytes of a key as a number that orders as the bytes do (a shorter key
// padded with zeros): most keys differ in them, so one compare settles their order.
std::uint64_t key_prefix(std::string_view key) {
  std::uint64_t word = 0;
  std::memcpy(&word, key.data(), std::min(key.size(), sizeof word));
  if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
  return word;
}

// One member written: its key and where its `"key":value` text lies in the output.
struct Segment {
  Segment() = default;
  Segment(std::string_view key, std::size_t begin, std::size_t end)
      : key(key), prefix(key_prefix(key)), begin(begin), end(end) {}
  Segment(std::string_view key, std::uint64_t prefix, std::size_t begin, std::size_t end,
          bool key_written)
      : key(key), prefix(prefix), begin(begin), end(end), key_written(key_written) {}

  std::string_view key;
  std::uint64_t prefix = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  // The key is the text written right after `begin` (and `key` is to be pointed there again
  // before use: a rewrite in place moves it); otherwise `key` stays where it is.
  bool key_written = false;
  // An earlier member of the same key, dropped (set once the members are sorted).
  bool repeated = false;
  // Whole words: a segment is moved as three aligned pieces, each store read back whole.
  std::uint8_t padding[6] = {};
};

int segment_compare(const Segment& a, const Segment& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  return key_compare(a.key, b.key);
}

bool segment_less(const Segment& a, const Segment& b) { return segment_compare(a, b) < 0; }

unsigned hex4(std::string_view digits) {
  unsigned v = 0;
  for (char c : digits.substr(0, 4)) v = (v << 4) | static_cast<unsigned>(json::hex_digit(c));
  return v;
}

// A checked literal with escapes, written with the escapes the writer makes: the named ones
// for quote, backslash and the five common controls, \u00xx for other controls, every other
// character as UTF-8 ("\/" and "\u00e9" print as "/" and "é").
void reescaped(std::string_view raw, Out& out) {
  out.push_back('"');
  std::size_t i = 1;
  const std::size_t end = raw.size() - 1;
  while (i < end) {
    std::size_t slash = raw.find('\\', i);
    if (slash == std::string_view::npos || slash >= end) slash = end;
    out.append(raw.substr(i, slash - i));
    if (slash == end) break;
    char e = raw[slash + 1];
    i = slash + 2;
    unsigned cp = 0;
    switch (e) {
      case '"': cp = '"'; break;
      case '\\': cp = '\\'; break;
      case '/': cp = '/'; break;
      case 'b': cp = '\b'; break;
      case 'f': cp = '\f'; break;
      case 'n': cp = '\n'; break;
      case 'r': cp = '\r'; break;
      case 't': cp = '\t'; break;
      default:  // 'u', checked to be whole and paired
        cp = hex4(raw.substr(i));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(raw.substr(i + 2)) - 0xDC00);
          i += 6;
        }
    }
    if (cp < 0x20 || cp == '"' || cp == '\\')
      json::append_escape(static_cast<unsigned char>(cp), out);
    else
      json::append_utf8(cp, out);
  }
  out.push_back('"');
}

// Puts the members written since `first` in the order of `segments` (sorted, repeated keys
// next to each other with the last of them kept) by rotating their text where it lies: each
// member and the comma after it is one unit, the last given a comma for the while.
void reorder_in_place(Out& out, std::vector<Segment>& segments, std::size_t base,
                      std::size_t first) {
  struct Unit {
    std::size_t at;
    std::size_t size;
  };
  out.push_back(',');
  const std::size_t n = segments.size() - base;
  // Where each member's unit lies, in the order the members were written.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return segments[base + a].begin < segments[base + b].begin;
  });
  std::vector<Unit> units(n);
  std::size_t at = first;
  for (std::size_t k = 0; k < n; ++k) {
    const Segment& member = segments[base + order[k]];
    units[order[k]] = Unit{at, member.end - member.begin + 1};
    at += member.end - member.begin + 1;
  }
  // The units laid out in turn in sorted order: each one rotated from where it lies to the
  // end of those already placed. Units not yet placed only ever move right. (Keys may lie in
  // the text that moves: repeated ones were marked before.)
  std::size_t placed = first;
  for (std::size_t i = 0; i < n; ++i) {
    Unit& unit = units[i];
    if (unit.at != placed) {
      char* p = out.data();
      std::rotate(p + placed, p + unit.at, p + unit.at + unit.size);
      for (std::size_t j = i + 1; j < n; ++j)
        if (units[j].at >= placed && units[j].at < unit.at) units[j].at += unit.size;
      unit.at = placed;
    }
    placed += unit.size;
  }
  // The earlier of repeated keys dropped, the text closed up behind them.
  std::size_t to = first;
  for (std::size_t i = 0; i < n; ++i) {
    if (segments[base + i].repeated) continue;
    std::memmove(out.data() + to, out.data() + units[i].at, units[i].size);
    to += units[i].size;
  }
  out.resize(to - 1);  // the comma after the last member
}

// Puts the members written since `first` in byte order of their keys, the last of repeated
// keys kept: the members' places are sorted, then their text is gathered in that order through
// `written`, scratch space kept by the caller. Only an object that came out of order pays.
void reorder(Out& out, std::vector<Segment>& segments, std::size_t base, std::size_t first,
             std::string& written) {
  const auto begin = segments.begin() + static_cast<std::ptrdiff_t>(base);
  const auto end = segments.end();
  const std::size_t n = segments.size() - base;
  // Repeated keys stay in the order they came, so the last of them is the one kept. Most
  // objects are small: a plain insertion sort.
  if (n <= 16) {
    for (auto at = begin + 1; at < end; ++at) {
      const Segment moving = *at;
      auto hole = at;
      for (; hole > begin && segment_less(moving, *(hole - 1)); --hole) *hole = *(hole - 1);
      *hole = moving;
    }
  } else {
    // Members are written in the order they came: where they were written breaks the tie.
    std::sort(begin, end, [](const Segment& a, const Segment& b) {
      const int order = segment_compare(a, b);
      return order != 0 ? order < 0 : a.begin < b.begin;
    });
  }
  // Marked before any text moves, as a key may lie in it.
  for (auto at = begin; at < end; ++at)
    at->repeated = at + 1 < end && (at + 1)->prefix == at->prefix && key_equal((at + 1)->key, at->key);
  // A large object of few members (a whole answer whose "meta" comes before its "data") is
  // put in order where it lies, so that its text is never held twice.
  if (n <= 16 && out.size() - first >= kLargeObject) {
    reorder_in_place(out, segments, base, first);
    return;
  }
  written.assign(out.data() + first, out.size() - first);
  out.resize(first);
  bool any = false;
  for (auto at = begin; at < end; ++at) {
    if (at->repeated) continue;
    if (any) out.push_back(',');
    any = true;
    out.append(std::string_view(written.data() + (at->begin - first), at->end - at->begin));
  }
}

// The writing walk over a document already checked.
class Writer {
 public:
  Writer(std::string_view text, std::string& out) : s_(text), out_(out) {}
  // A writer that hands full blocks of `out` to `sink` whenever no object being put in order
  // is open.
  Writer(std::string_view text, std::string& out, const Layout& layout, BlockSink& sink,
         std::size_t block)
      : s_(text), out_(out), layout_(&layout), sink_(&sink), block_(block) {}

  // Thrown when the sink stops the rewrite.
  struct Stopped {};

  void document(const Setting* top) {
    skip_ws();
    if (top && s_[pos_] == '{')
      object(top);
    else
      value();
  }

 private:
  std::string_view s_;
  Out out_;
  std::size_t pos_ = 0;
  std::vector<Segment> segments_;  // the members of every object open on the way down
  std::deque<std::string> keys_;   // decoded keys that had escapes
  // Scratch space of reorder(), kept to spare an allocation per object.
  std::string written_;
  const Layout* layout_ = nullptr;
  BlockSink* sink_ = nullptr;
  std::size_t block_ = 0;
  std::size_t open_small_ = 0;  // objects open whose text is held to be put in order

  void flush_if_full() {
    if (!sink_ || open_small_ > 0 || out_.size() < block_) return;
    if (!sink_->take(out_.view())) throw Stopped{};
    out_.clear();
  }

  // The large object or array that opens at the current position.
  const Layout::Span* large_here() const {
    if (!layout_ || layout_->large.empty()) return nullptr;
    auto at = std::lower_bound(layout_->large.begin(), layout_->large.end(), pos_,
                               [](const Layout::Span& span, std::size_t p) { return span.start < p; });
    return at != layout_->large.end() && at->start == pos_ ? &*at : nullptr;
  }

  [[gnu::always_inline]] void skip_ws() {
    // Mostly called where a token follows at once: one compare settles it.
    if (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) > ' ') return;
    while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
  }

  // The string literal at the current position, quotes included; `escaped` tells whether
  // it holds a backslash.
  std::string_view literal(bool& escaped) {
    const std::size_t begin = pos_;
    std::size_t at = begin + 1;
    escaped = false;
    // Eight bytes at a time up to the next quote or backslash; the text is checked, so a
    // closing quote always comes.
    const char* const d = s_.data();
    while (true) {
      if (at + 8 <= s_.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, d + at, sizeof word);
        const std::uint64_t marks = quote_or_backslash(word);
        if (marks == 0) {
          at += 8;
          continue;
        }
        at += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      } else {
        while (d[at] != '"' && d[at] != '\\') ++at;
      }
      if (d[at] == '"') break;
      escaped = true;
      at += 2;
    }
    pos_ = at + 1;
    return s_.substr(begin, pos_ - begin);
  }

  // Passes over the value at the current position without writing it.
  void skip_value() {
    std::size_t depth = 0;
    do {
      const char c = s_[pos_];
      if (c == '"') {
        bool escaped = false;
        literal(escaped);
      } else if (c == '{' || c == '[') {
        ++depth;
        ++pos_;
      } else if (c == '}' || c == ']') {
        --depth;
        ++pos_;
      } else if (depth == 0) {
        while (pos_ < s_.size() && (is_number_byte(s_[pos_]) || (s_[pos_] >= 'a' && s_[pos_] <= 'z')))
          ++pos_;
      } else {
        ++pos_;
      }
    } while (depth > 0);
  }

  // The key of the member at the current position (decoded and kept in keys_ when it has
  // escapes); the position moves past it.
  std::string_view key(std::string_view& raw, bool& escaped) {
    raw = literal(escaped);
    if (escaped) return keys_.emplace_back(decoded(raw));
    return raw.substr(1, raw.size() - 2);
  }

  void write_key(std::string_view raw, std::string_view key, bool escaped) {
    if (escaped) {
      json::write_string(key, out_.sync());
      out_.adopt();
    } else
      out_.append(raw);
    out_.push_back(':');
  }

  // From past a member's key: its value, with `setting` applied when it names the member.
  void member_value(std::string_view key, const Setting* setting, bool& set) {
    skip_ws();
    ++pos_;  // ':'
    skip_ws();
    if (!setting || !key_equal(key, setting->key)) {
      value();
      return;
    }
    set = true;
    if (setting->into && s_[pos_] == '{') {
      object(setting->into);
    } else {
      skip_value();
      out_.append(setting->text);
    }
  }

  void added_member(const Setting& setting) {
    json::write_string(setting.key, out_.sync());
    out_.adopt();
    out_.push_back(':');
    out_.append(setting.text);
  }

  void string() {
    bool escaped = false;
    std::string_view raw = literal(escaped);
    // A literal without escapes is already what the writer would print: checked UTF-8 and
    // no control character.
    if (escaped)
      reescaped(raw, out_);
    else
      out_.append(raw);
  }

  void value() {
    switch (s_[pos_]) {
      case '{': object(nullptr); return;
      case '[': array(); return;
      case '"': string(); return;
      case 'n':
      case 't':
        out_.append(s_.substr(pos_, 4));
        pos_ += 4;
        return;
      case 'f':
        out_.append(s_.substr(pos_, 5));
        pos_ += 5;
        return;
      default: {
        std::size_t start = pos_;
        while (pos_ < s_.size() && is_number_byte(s_[pos_])) ++pos_;
        out_.append(s_.substr(start, pos_ - start));
      }
    }
  }

  void array() {
    ++pos_;
    out_.push_back('[');
    skip_ws();
    if (s_[pos_] != ']') {
      while (true) {
        skip_ws();
        value();
        flush_if_full();
        skip_ws();
        if (s_[pos_] != ',') break;
        ++pos_;
        out_.push_back(',');
      }
    }
    ++pos_;
    out_.push_back(']');
  }

  void add_segment(std::size_t base, std::string_view key, std::size_t begin, bool& ordered) {
    segments_.emplace_back(key, begin, out_.size());
    if (segments_.size() > base + 1 && !segment_less(segments_.end()[-2], segments_.back()))
      ordered = false;
  }

  void object(const Setting* setting) {
    if (const Layout::Span* large = large_here()) {
      large_object(*large, setting);
      return;
    }
    ++pos_;
    out_.push_back('{');
    ++open_small_;
    const std::size_t base = segments_.size();
    const std::size_t keys_base = keys_.size();
    const std::size_t first = out_.size();
    bool ordered = true;
    bool set = false;
    skip_ws();
    while (s_[pos_] != '}') {
      skip_ws();
      if (segments_.size() > base) out_.push_back(',');
      const std::size_t begin = out_.size();
      std::string_view raw;
      bool escaped = false;
      std::string_view name = key(raw, escaped);
      write_key(raw, name, escaped);
      member_value(name, setting, set);
      add_segment(base, name, begin, ordered);
      skip_ws();
      if (s_[pos_] == ',') ++pos_;
    }
    ++pos_;
    if (setting && !set) {
      if (segments_.size() > base) out_.push_back(',');
      const std::size_t begin = out_.size();
      added_member(*setting);
      add_segment(base, setting->key, begin, ordered);
    }
    if (!ordered) reorder(out_, segments_, base, first, written_);
    segments_.resize(base);
    // Keys with escapes are rare: most objects leave the deque as it was.
    if (keys_.size() != keys_base) keys_.resize(keys_base);
    out_.push_back('}');
    --open_small_;
  }

  // An object too large to hold: its keys are read first (passing over its large values at
  // once), then its members are written in their order straight from the text, each handing
  // on full blocks.
  void large_object(const Layout::Span& object, const Setting* setting) {
    struct Member {
      std::string_view key;
      std::size_t at;  // offset of the key; npos for the member a setting adds
    };
    const std::size_t keys_base = keys_.size();
    std::vector<Member> members;
    bool present = false;
    ++pos_;
    skip_ws();
    while (s_[pos_] != '}') {
      skip_ws();
      const std::size_t at = pos_;
      std::string_view raw;
      bool escaped = false;
      std::string_view name = key(raw, escaped);
      present = present || (setting && key_equal(name, setting->key));
      members.push_back(Member{name, at});
      skip_ws();
      ++pos_;  // ':'
      skip_ws();
      if (const Layout::Span* large = large_here())
        pos_ = large->end;
      else
        skip_value();
      skip_ws();
      if (s_[pos_] == ',') ++pos_;
    }
    if (setting && !present) members.push_back(Member{setting->key, std::string_view::npos});
    // Repeated keys stay in the order they came (their offsets break the tie), so the last of
    // them is the one kept. The added member's key is no other's.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
      const int order = key_compare(a.key, b.key);
      return order != 0 ? order < 0 : a.at < b.at;
    });
    out_.push_back('{');
    bool any = false;
    bool set = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Member& member = members[i];
      if (i + 1 < members.size() && key_equal(members[i + 1].key, member.key)) continue;
      if (any) out_.push_back(',');
      any = true;
      if (member.at == std::string_view::npos) {
        added_member(*setting);
      } else {
        pos_ = member.at;
        bool escaped = false;
        std::string_view raw = literal(escaped);
        write_key(raw, member.key, escaped);
        member_value(member.key, setting, set);
      }
      flush_if_full();
    }
    out_.push_back('}');
    if (keys_.size() != keys_base) keys_.resize(keys_base);
    pos_ = object.end;
  }

};

}  // namespace

// The check and the rewrite in one walk, in the buffer that holds the text: each step applies
// the rules of Walk and writes as it goes, the output growing from the start of the buffer
// behind the place the text is read from. Text that the rewrite keeps as it stands (literals,
// numbers, strings without escapes, punctuation) is not written token by token: the run of such
// text since the last change is moved down when something that changes comes (white space
// dropped, an escape made over, a member set, an object put in order), and not moved at all
// while nothing has been dropped yet. A compact answer whose objects are in key order thus stays
// where it was received; only an object out of order has its members' places sorted and their
// text gathered in that order.
//
// The compact form of a piece of text is never longer than the piece, so the output never
// overtakes the text not yet read; only a member set may be longer than what it replaces, and
// the text not yet read then moves up to make room.
class Rewriter {
 public:
  Rewriter(std::string& text, std::size_t max_depth)
      : buf_(text), in_(text, false, max_depth), s_(text), out_(text, Out::InPlace{}) {}

  bool document(const Setting* top) {
    skip_ws();
    const bool done = top && at('{') ? object(1, top) : value(0);
    if (!done) return false;
    flush();
    in_.skip_ws();
    if (in_.pos_ != s_.size()) return in_.fault(in_.pos_, json::fault::kTrailing);
    return true;
  }

  json::ParseError error() const { return in_.error(); }

 private:
  std::string& buf_;
  Walk in_;
  std::string_view s_;             // the buffer, as long as the text (and any room made)
  Out out_;
  std::size_t run_ = 0;            // where the text not yet copied begins
  std::vector<Segment> segments_;  // the members of every object open on the way down
  std::deque<std::string> keys_;   // decoded keys that had escapes
  std::string written_;            // scratch space of reorder()

  std::size_t& pos() { return in_.pos_; }
  bool at(char c) const { return in_.pos_ < s_.size() && s_[in_.pos_] == c; }
  // The length of the output so far, the text not yet copied included.
  std::size_t written() const { return out_.size() + (in_.pos_ - run_); }
  // Copies the text kept since the last change, up to `end`: nothing moves while the output
  // stands where the text was read.
  [[gnu::always_inline]] void flush_to(std::size_t end) {
    if (out_.size() == run_)
      out_.skip(end - run_);
    else
      out_.append(std::string_view(s_.data() + run_, end - run_));
    run_ = end;
  }
  void flush() { flush_to(in_.pos_); }

  // `size` bytes of the output from `at` on, wherever they stand now: written, or still in the
  // text not yet copied.
  std::string_view output_at(std::size_t at, std::size_t size) const {
    if (at + size <= out_.size()) return {out_.data() + at, size};
    return s_.substr(run_ + (at - out_.size()), size);
  }
  void point_key(Segment& member) const {
    if (member.key_written) member.key = output_at(member.begin + 1, member.key.size());
  }

  // Room for `size` bytes of output before the text not yet copied, which moves up when the
  // space left behind by what was dropped is too small.
  void make_room(std::size_t size) {
    const std::size_t gap = run_ - out_.size();
    if (gap >= size) return;
    const std::size_t by = size - gap;
    const std::size_t length = s_.size();
    buf_.resize(length + by);
    std::memmove(buf_.data() + run_ + by, buf_.data() + run_, length - run_);
    s_ = buf_;
    out_.repoint();
    in_.moved(s_, run_, by);
    run_ += by;
  }

  [[gnu::always_inline]] void skip_ws() {
    const std::size_t from = in_.pos_;
    in_.skip_ws();
    if (in_.pos_ != from) {
      flush_to(from);
      run_ = in_.pos_;
    }
  }

  bool value(std::size_t depth) {
    if (in_.pos_ >= s_.size()) return in_.fault(in_.pos_, json::fault::kEndOfInput);
    switch (s_[in_.pos_]) {
      case '{': return object(depth + 1, nullptr);
      case '[': return array(depth + 1);
      case '"': {
        std::string_view raw;
        bool escaped = false;
        return string(raw, escaped, false);
      }
      default: return in_.any_value(depth);  // a literal or a number, kept as written
    }
  }

  // The string literal that comes next, checked and written; `raw` is its text as read (good
  // until more is written) and `escaped` tells whether it holds escapes. A key with escapes is
  // decoded into keys_ before its text is written over.
  [[gnu::always_inline]] bool string(std::string_view& raw, bool& escaped, bool key) {
    const std::size_t begin = in_.pos_;
    if (!in_.string(escaped)) return false;
    raw = std::string_view(s_.data() + begin, in_.pos_ - begin);
    if (escaped) {
      if (key) keys_.emplace_back(decoded(raw));
      flush_to(begin);
      reescaped(raw, out_);
      run_ = in_.pos_;
    }
    return true;
  }

  bool array(std::size_t depth) {
    if (depth > in_.max_depth_) return in_.fault(in_.pos_, json::fault::kTooDeep);
    ++pos();
    skip_ws();
    if (at(']')) {
      ++pos();
      return true;
    }
    while (true) {
      if (!value(depth)) return false;
      skip_ws();
      if (in_.pos_ >= s_.size()) return in_.fault(in_.pos_, json::fault::kEndOfInput);
      const char c = s_[pos()++];
      if (c == ']') return true;
      if (c != ',') return in_.fault(in_.pos_ - 1, json::fault::kArrayNext);
      skip_ws();
    }
  }

  // The value of a member that `setting` names: an object written with `into` applied, or
  // anything else checked, dropped and replaced by the setting's text.
  bool set_value(std::size_t depth, const Setting& setting) {
    if (setting.into && at('{')) return object(depth + 1, setting.into);
    flush();
    if (!in_.any_value(depth)) return false;
    run_ = in_.pos_;
    make_room(setting.text.size());
    out_.append(setting.text);
    return true;
  }

  // Made where it is kept, then compared with the member before it.
  template <class... Fields>
  [[gnu::always_inline]] void add_segment(std::size_t base, bool& ordered, Fields... fields) {
    Segment& member = segments_.emplace_back(fields...);
    if (!ordered || segments_.size() <= base + 1) return;
    Segment& before = segments_.end()[-2];
    if (before.prefix != member.prefix) {
      ordered = before.prefix < member.prefix;
    } else {
      point_key(before);
      point_key(member);
      ordered = key_compare(before.key, member.key) < 0;
    }
  }

  // The first eight bytes of a key that lies in the buffer: loaded at once where the buffer
  // goes on past them.
  std::uint64_t prefix_of(std::string_view key) const {
    if (key.data() + sizeof(std::uint64_t) > s_.data() + s_.size()) return key_prefix(key);
    std::uint64_t word = 0;
    std::memcpy(&word, key.data(), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    // Bytes past a shorter key count as zeros.
    if (key.size() < sizeof word) word &= key.empty() ? 0 : ~std::uint64_t{0} << (8 * (sizeof word - key.size()));
    return word;
  }

  bool object(std::size_t depth, const Setting* setting) {
    if (depth > in_.max_depth_) return in_.fault(in_.pos_, json::fault::kTooDeep);
    ++pos();
    const std::size_t first = written();
    const std::size_t base = segments_.size();
    const std::size_t keys_base = keys_.size();
    bool ordered = true;
    bool set = false;
    skip_ws();
    if (at('}')) {
      ++pos();
    } else {
      while (true) {
        if (in_.pos_ >= s_.size()) return in_.fault(in_.pos_, json::fault::kEndOfInput);
        if (!at('"')) return in_.fault(in_.pos_, json::fault::kMemberName);
        const std::size_t begin = written();
        std::string_view raw;
        bool escaped = false;
        if (!string(raw, escaped, true)) return false;
        // A key with escapes (rare) is compared decoded. A plain one is looked at here, while
        // its text stands where it was read, and found again in the output when it is needed.
        const std::string_view key = escaped ? std::string_view(keys_.back())
                                             : std::string_view(raw.data() + 1, raw.size() - 2);
        const std::uint64_t prefix = escaped ? key_prefix(key) : prefix_of(key);
        const bool sets = setting && key_equal(key, setting->key);
        skip_ws();
        if (in_.pos_ >= s_.size()) return in_.fault(in_.pos_, json::fault::kEndOfInput);
        if (!at(':')) return in_.fault(in_.pos_, json::fault::kColon);
        ++pos();
        skip_ws();
        if (sets) {
          set = true;
          if (!set_value(depth, *setting)) return false;
        } else if (!value(depth)) {
          return false;
        }
        add_segment(base, ordered, key, prefix, begin, written(), !escaped);
        skip_ws();
        if (in_.pos_ >= s_.size()) return in_.fault(in_.pos_, json::fault::kEndOfInput);
        const char c = s_[pos()++];
        if (c == '}') break;
        if (c != ',') return in_.fault(in_.pos_ - 1, json::fault::kObjectNext);
        skip_ws();
      }
    }
    // The closing brace stays in the text not yet copied; what is added or put in order is
    // written before it.
    std::size_t close = in_.pos_ - 1;
    if (setting && !set) {
      flush_to(close);
      std::string added = segments_.size() > base ? "," : "";
      const std::size_t key_from = added.size();
      json::write_string(setting->key, added);
      added.push_back(':');
      added.append(setting->text);
      make_room(added.size());
      close = run_;
      const std::size_t begin = out_.size() + key_from;
      out_.append(added);
      add_segment(base, ordered, setting->key, begin, out_.size());
    }
    if (!ordered) {
      flush_to(close);
      for (std::size_t i = base; i < segments_.size(); ++i) point_key(segments_[i]);
      // Putting in order in place borrows the byte after the members for a while: the closing
      // brace, when nothing was dropped before it.
      const std::size_t end = out_.size();
      const char after = out_.data()[end];
      reorder(out_, segments_, base, first, written_);
      out_.data()[end] = after;
    }
    segments_.resize(base);
    // Keys with escapes are rare: most objects leave the deque as it was.
    if (keys_.size() != keys_base) keys_.resize(keys_base);
    return true;
  }
};

bool is_valid(std::string_view text, std::size_t max_depth) {
  return !fault_of(text, max_depth).has_value();
}

void write_compact(std::string_view text, std::string& out, const Setting* top) {
  Writer(text, out).document(top);
}

std::optional<json::ParseError> fault_of(std::string_view text, std::size_t max_depth) {
  Walk walk(text, false, max_depth);
  if (walk.value(0)) {
    if (walk.at_end()) return std::nullopt;
    walk.fault(walk.pos(), json::fault::kTrailing);
  }
  return walk.error();
}

bool compact_in_place(std::string& text, const Setting* top, json::ParseError* fault,
                      std::size_t max_depth) {
  Rewriter rewriter(text, max_depth);
  if (rewriter.document(top)) return true;
  if (fault) *fault = rewriter.error();
  return false;
}

std::optional<Layout> check(std::string_view text, std::size_t max_depth, std::size_t large_from) {
  Layout layout;
  Walk walk(text, false, max_depth);
  walk.note_large(layout, large_from);
  if (!walk.value(0) || !walk.at_end()) return std::nullopt;
  // Found as they closed; the writer looks them up by where they open.
  std::sort(layout.large.begin(), layout.large.end(),
            [](const Layout::Span& a, const Layout::Span& b) { return a.start < b.start; });
  return layout;
}

bool write_compact(std::string_view text, const Layout& layout, const Setting* top,
                   std::string& buffer, BlockSink& sink, std::size_t block) {
  try {
    Writer(text, buffer, layout, sink, block).document(top);
  } catch (const Writer::Stopped&) {
    return false;
  }
  return true;
}

}  // namespace velmora::json_scan
