/*
 * Models JSON values and converts them to and from text. Object keeps its members sorted by key
 * with one member per key, so lookups use binary search, while Record keeps members in the order
 * given and searches them in turn. Value holds each kind in a variant; arrays, objects and records
 * sit behind shared pointers, and a write copies a container that another Value still shares.
 * Parser reads text into Values, keeping each number's text as written, and checks escapes, UTF-8,
 * nesting depth and, when asked, repeated keys; it reports the first fault by line and column. The
 * writers emit compact or indented text and turn bytes that are not UTF-8 into U+FFFD.
 */
#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace velmora::json {

namespace {

// Const accessors return these by reference when a Value holds another kind, so callers always get
// a valid reference rather than an exception; they live for the whole program, so those references
// never dangle.
const std::string kEmptyString;
const Array kEmptyArray;
const Object kEmptyObject;
const Record kEmptyRecord;

}  // namespace

// ----- Object -----

Object::Object(std::initializer_list<Member> members) : Base(members) { normalize(false); }

// Builds an Object from members in any order, such as parsed members; normalize(true) keeps the
// last of repeated keys, so a then a gives the second value, while the initializer-list
// constructor passes false and keeps the first.
Object Object::from_members(std::vector<Member> members) {
  Object out;
  static_cast<Base&>(out) = std::move(members);
  out.normalize(true);
  return out;
}

// Sorts members by key, keeping input order among equal keys, then reduces each run of equal keys
// to one member; afterwards keys strictly increase, which lower_bound, place and find rely on.
void Object::normalize(bool keep_last) {
  Base& m = *this;
  const std::size_t n = m.size();
  // Members that come in strictly increasing order (most documents) are left as they are.
  if (std::adjacent_find(m.begin(), m.end(), [](const Member& a, const Member& b) {
        // A pair that is not strictly increasing stops the scan, and equal neighbours count, so
        // sorted input that repeats a key still goes through the reduction below.
        return !(a.first < b.first);
      }) == m.end())
    return;
  // Sorted through their indexes, ties by position, then moved into place cycle by cycle:
  // no second copy of the members is made.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Breaking ties by index makes the sort stable, so "first" and "last" in the reduction below
  // mean first and last in input order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int c = m[a].first.compare(m[b].first);
    return c < 0 || (c == 0 && a < b);
  });
  // order[j] names the index whose member belongs at j; each cycle starting at i is followed,
  // moving one member at a time and marking placed slots with order[j] = j so the outer loop skips
  // them. Example: order {2,0,1} gives held = m[0], m[0] = m[2], m[2] = m[1], m[1] = held.
  for (std::size_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    Member held = std::move(m[i]);
    std::size_t j = i;
    while (order[j] != i) {
      std::size_t from = order[j];
      m[j] = std::move(m[from]);
      order[j] = j;
      j = from;
    }
    m[j] = std::move(held);
    order[j] = j;
  }
  // One member per key: the last of a run of equal keys, or the first.
  std::size_t kept = 0;
  // Walks the runs of equal keys; kept is the write slot and never passes pick, so a move
  // overwrites only members already used. Keys a, a, b with keep_last: the run [0,2) moves m[1]
  // into slot 0, then b goes to slot 1 and the vector is cut to 2.
  for (std::size_t i = 0; i < n;) {
    std::size_t run = i + 1;
    while (run < n && m[run].first == m[i].first) ++run;
    std::size_t pick = keep_last ? run - 1 : i;
    if (pick != kept) m[kept] = std::move(m[pick]);
    ++kept;
    i = run;
  }
  m.erase(m.begin() + static_cast<std::ptrdiff_t>(kept), m.end());
}

// Binary search over the sorted keys for the first member whose key is not less than key.
Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(begin(), end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.first) < k; });
}

// Gives the slot where key belongs and whether a member with that key is already there. Comparing
// with the last key first lets members appended in ascending order cost one comparison rather than
// a search; an empty object, or a key above all others, goes to end().
std::pair<Object::iterator, bool> Object::place(std::string_view key) {
  // Members added in key order (built from another sorted source) go to the end at once.
  if (Base::empty() || std::string_view(back().first) < key) return {end(), false};
  auto at = lower_bound(key);
  return {at, at != end() && at->first == key};
}

Object::iterator Object::find(std::string_view key) {
  auto at = lower_bound(key);
  return at != end() && at->first == key ? at : end();
}

Object::const_iterator Object::find(std::string_view key) const {
  // The const overload reuses the non-const search; that search only reads the members, so nothing
  // const is written.
  return const_cast<Object*>(this)->find(key);
}

// Throws std::out_of_range when the key is absent, whereas operator[] adds a null member.
Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("no such member");
  return it->second;
}

const Value& Object::at(std::string_view key) const { return const_cast<Object*>(this)->at(key); }

// A missing key gets a null Value inserted at its sorted slot, keeping the order rule; the
// returned reference points into the vector, so any later insert or erase can invalidate it.
Value& Object::operator[](std::string_view key) {
  auto [at, found] = place(key);
  if (found) return at->second;
  return Base::emplace(at, std::string(key), Value())->second;
}

Object::size_type Object::erase(std::string_view key) {
  auto at = find(key);
  if (at == end()) return 0;
  Base::erase(at);
  return 1;
}

Object::iterator Object::erase(const_iterator at) { return Base::erase(at); }

// Both sides keep sorted, unique keys, so comparing the vectors element by element compares them
// as maps.
bool operator==(const Object& a, const Object& b) {
  return static_cast<const std::vector<Member>&>(a) == static_cast<const std::vector<Member>&>(b);
}

// ----- Value -----

Value::Value(const std::vector<std::string>& strings) {
  // Each string becomes a string Value in the same order; the array is held through a shared
  // pointer like any other container Value.
  Array a;
  a.reserve(strings.size());
  for (const auto& s : strings) a.emplace_back(s);
  data_ = std::make_shared<Array>(std::move(a));
}

// Infinity and NaN become null, since JSON has no text for them. to_chars with no format writes
// the shortest text that reads back to the same double, e.g. 0.1 gives "0.1" and 3.0 gives "3".
Value Value::from_double(double d) {
  if (!std::isfinite(d)) return Value();
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string text(buf, res.ptr);
  // JSON has no "inf"/"nan" and to_chars never writes them for finite values; an integral
  // double prints without a fraction, which is still a valid JSON number.
  return number_text(std::move(text));
}

// A Record keeps its members in the given order, repeated keys included, and is never sorted.
Value Value::record(std::initializer_list<Member> members) {
  return Value(Record{std::vector<Member>(members)});
}

// The switch takes the variant's alternatives to be, in order: null, bool, Number, string, then
// the shared Array, Object and Record; reordering that variant means changing this mapping.
Kind Value::kind() const {
  switch (data_.index()) {
    case 0: return Kind::kNull;
    case 1: return Kind::kBool;
    case 2: return Kind::kNumber;
    case 3: return Kind::kString;
    case 4: return Kind::kArray;
    case 5: return Kind::kObject;
    default: return Kind::kRecord;
  }
}

// An accessor used on the wrong kind returns a neutral value (false, an empty string or an empty
// container) rather than failing, so callers check kind() when the difference matters.
bool Value::as_bool() const {
  auto p = std::get_if<bool>(&data_);
  return p ? *p : false;
}

const std::string& Value::as_string() const {
  auto p = std::get_if<std::string>(&data_);
  return p ? *p : kEmptyString;
}

// Numbers keep the text they were read or built from; an empty result means the Value is not a
// number, which each as_* conversion tests first.
const std::string& Value::number_text_ref() const {
  auto p = std::get_if<Number>(&data_);
  return p ? p->text : kEmptyString;
}

// Succeeds only when the whole text is an in-range unsigned integer: "-1", "1.0", "1e3" and
// "18446744073709551616" each give nullopt, because from_chars stops at the sign, '.' or 'e', or
// reports the value out of range.
std::optional<std::uint64_t> Value::as_u64() const {
  const std::string& t = number_text_ref();
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// The same rule for signed values: "-9223372036854775808" fits, while "1.5" and
// "9223372036854775808" give nullopt.
std::optional<std::int64_t> Value::as_i64() const {
  const std::string& t = number_text_ref();
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// from_chars for double takes the JSON fraction and exponent forms; text it cannot read in full
// gives nullopt.
std::optional<double> Value::as_f64() const {
  const std::string& t = number_text_ref();
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: saturate the way a float parser would.
    bool neg = t[0] == '-';
    auto e = t.find_first_of("eE");
    bool tiny = e != std::string::npos && t.find('-', e) != std::string::npos;
    if (tiny) return neg ? -0.0 : 0.0;
    return neg ? -HUGE_VAL : HUGE_VAL;
  }
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

const Array& Value::as_array() const {
  auto p = std::get_if<std::shared_ptr<Array>>(&data_);
  return p ? **p : kEmptyArray;
}

const Object& Value::as_object() const {
  auto p = std::get_if<std::shared_ptr<Object>>(&data_);
  return p ? **p : kEmptyObject;
}

const Record& Value::as_record() const {
  auto p = std::get_if<std::shared_ptr<Record>>(&data_);
  return p ? **p : kEmptyRecord;
}

// Gives write access to a container of kind T. A Value of another kind is replaced by an empty T,
// dropping what it held; a container whose pointer is shared with another Value is copied first,
// so the other Value does not see the change.
template <class T>
T& Value::mutable_container() {
  auto p = std::get_if<std::shared_ptr<T>>(&data_);
  if (!p) {
    data_ = std::make_shared<T>();
    p = std::get_if<std::shared_ptr<T>>(&data_);
  } else if (p->use_count() > 1) {
    *p = std::make_shared<T>(**p);  // copy on write
  }
  return **p;
}

// These overloads go through mutable_container, so calling one on a Value of another kind turns it
// into an empty container of that kind.
Array& Value::as_array() { return mutable_container<Array>(); }
Object& Value::as_object() { return mutable_container<Object>(); }
Record& Value::as_record() { return mutable_container<Record>(); }

// Objects are searched by binary search; records are scanned in order and give their first member
// with the key. Every other kind gives nullptr.
const Value* Value::find(std::string_view key) const {
  if (auto o = std::get_if<std::shared_ptr<Object>>(&data_)) {
    auto it = (*o)->find(key);
    return it == (*o)->end() ? nullptr : &it->second;
  }
  if (auto r = std::get_if<std::shared_ptr<Record>>(&data_)) {
    for (const auto& m : (*r)->members)
      if (m.first == key) return &m.second;
  }
  return nullptr;
}

// The mutable lookup calls mutable_container first, so a shared container is copied before a
// pointer into it is handed out; that pointer lasts until the container next changes.
Value* Value::find(std::string_view key) {
  if (std::holds_alternative<std::shared_ptr<Object>>(data_)) {
    Object& o = mutable_container<Object>();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
  }
  if (std::holds_alternative<std::shared_ptr<Record>>(data_)) {
    for (auto& m : mutable_container<Record>().members)
      if (m.first == key) return &m.second;
  }
  return nullptr;
}

// A Record has the value of its first matching member replaced in place, or the member appended at
// the end. Every other kind goes through mutable_container<Object>, so a null or scalar Value
// becomes an object holding just this member.
void Value::set(std::string key, Value value) {
  if (std::holds_alternative<std::shared_ptr<Record>>(data_)) {
    auto& members = mutable_container<Record>().members;
    for (auto& m : members) {
      if (m.first == key) {
        m.second = std::move(value);
        return;
      }
    }
    members.emplace_back(std::move(key), std::move(value));
    return;
  }
  mutable_container<Object>()[std::move(key)] = std::move(value);
}

// Removes the first matching member of a Record, or the one matching member of an Object; gives
// false when the key is absent or the Value is neither, and then leaves the Value as it was.
bool Value::erase(std::string_view key) {
  if (std::holds_alternative<std::shared_ptr<Record>>(data_)) {
    auto& members = mutable_container<Record>().members;
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->first == key) {
        members.erase(it);
        return true;
      }
    }
    return false;
  }
  if (std::holds_alternative<std::shared_ptr<Object>>(data_)) {
    auto& o = mutable_container<Object>();
    auto it = o.find(key);
    if (it == o.end()) return false;
    o.erase(it);
    return true;
  }
  return false;
}

// As with set, pushing onto a Value that is not an array replaces it with a one-element array.
void Value::push_back(Value value) { mutable_container<Array>().push_back(std::move(value)); }

std::size_t Value::size() const {
  switch (kind()) {
    case Kind::kArray: return as_array().size();
    case Kind::kObject: return as_object().size();
    case Kind::kRecord: return as_record().members.size();
    default: return 0;
  }
}

// The pointers point into the container and last only while the Value is unchanged, since a write
// may copy or reallocate it. Objects list members in key order, records in stored order.
std::vector<std::pair<const std::string*, const Value*>> Value::members() const {
  std::vector<std::pair<const std::string*, const Value*>> out;
  if (kind() == Kind::kObject) {
    for (const auto& [k, v] : as_object()) out.emplace_back(&k, &v);
  } else if (kind() == Kind::kRecord) {
    for (const auto& [k, v] : as_record().members) out.emplace_back(&k, &v);
  }
  return out;
}

bool operator==(const Value& a, const Value& b) {
  // Each member of a is looked up in b after the counts match, so the order members are stored in
  // does not change the result.
  if (a.is_object() && b.is_object()) {
    auto ma = a.members();
    auto mb = b.members();
    if (ma.size() != mb.size()) return false;
    // Member order does not matter for equality; compare as maps.
    for (const auto& [k, v] : ma) {
      const Value* other = b.find(*k);
      if (!other || !(*other == *v)) return false;
    }
    return true;
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull: return true;
    case Kind::kBool: return a.as_bool() == b.as_bool();
    // Numbers compare by their text, so 1 and 1.0, or 100 and 1e2, are unequal.
    case Kind::kNumber: return a.number_text_ref() == b.number_text_ref();
    case Kind::kString: return a.as_string() == b.as_string();
    case Kind::kArray: return a.as_array() == b.as_array();
    default: return false;
  }
}

// Walks a JSON Pointer: the empty pointer is the root, and any other must start with '/'. Each
// token runs to the next '/', has "~0" and "~1" turned into '~' and '/', and is used as an array
// index or member name; a missing step gives nullptr. Example: "/a~1b/0" takes member "a/b", then
// element 0.
const Value* pointer(const Value& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const Value* at = &root;
  while (!pointer.empty() && at) {
    pointer.remove_prefix(1);
    std::size_t cut = std::min(pointer.find('/'), pointer.size());
    std::string_view raw = pointer.substr(0, cut);
    pointer.remove_prefix(cut);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token += raw[i];
      } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[++i] == '0' ? '~' : '/';
      } else {
        return nullptr;  // "~" not followed by "0" or "1"
      }
    }
    if (at->is_array()) {
      // A decimal index without leading zeros.
      bool digits = !token.empty() && token.size() <= 19 && (token == "0" || token[0] != '0') &&
                    std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) return nullptr;
      std::size_t index = std::stoull(token);
      const Array& elements = at->as_array();
      at = index < elements.size() ? &elements[index] : nullptr;
    } else {
      // For a Value that is neither object nor record, find gives nullptr and the walk ends.
      at = at->find(token);
    }
  }
  return at;
}

// Inverse of the unescaping in pointer: '~' becomes "~0" and '/' becomes "~1", so "a/~b" gives
// "a~1~0b", which pointer maps back to the key.
std::string pointer_token(std::string_view key) {
  std::string token;
  token.reserve(key.size());
  for (char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

// Records fall to the default and are named "object" too.
const char* kind_name(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "boolean";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    default: return "object";
  }
}

// ----- UTF-8 -----

namespace {

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when it is not well formed.
std::size_t utf8_sequence(const unsigned char* p, std::size_t avail) {
  // Decodes one sequence and rejects what UTF-8 forbids: lead bytes 0x80 to 0xC1 and 0xF5 and up,
  // bad continuation bytes, overlong three- and four-byte forms, surrogates D800 to DFFF and code
  // points above 10FFFF. Example: E2 82 AC builds cp 0x2, then 0x82, then 0x20AC, so the length is
  // 3.
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is not well formed.
  if (avail < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

// U+FFFD, which stands in for bytes that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes at p (a byte of 0x80 or more that starts no well-formed sequence) make up
// one maximal invalid subpart: the lead byte and as many continuation bytes as could still
// have begun a valid sequence with it.
std::size_t ill_formed_length(const unsigned char* p, std::size_t avail) {
  // The second-byte range narrows for leads E0, ED, F0 and F4, matching the overlong, surrogate
  // and range checks of utf8_sequence. Example: F0 90 80 41 gives 3, so one U+FFFD then "A"; C0 80
  // gives 1 for C0, and 80 then counts as its own subpart.
  const unsigned char c = p[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range the second byte must fall in
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) len = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) len = 4, hi = 0x8F;
  std::size_t good = 1;
  if (len > 0 && avail > 1 && p[1] >= lo && p[1] <= hi) {
    good = 2;
    while (good < len && good < avail && p[good] >= 0x80 && p[good] <= 0xBF) ++good;
  }
  return good;
}

}  // namespace

// True only when the whole text is well-formed UTF-8; an empty text is valid.
bool is_valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    // Thirty-two, then eight ASCII bytes at a time: large answers are mostly ASCII.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::uint64_t words[4];
    // memcpy reads 32 bytes with no alignment needed; a word with any top bit set ends the fast
    // loop, and the 8-byte and single-byte steps take over. After each multibyte sequence the
    // outer loop tries the fast path again.
    while (i + sizeof words <= n) {
      std::memcpy(words, p + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
      i += sizeof words;
    }
    if (i == n) break;
    std::uint64_t word;
    if (i + sizeof word <= n && (std::memcpy(&word, p + i, sizeof word), (word & kHighBits) == 0)) {
      i += sizeof word;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Length of the well-formed sequence at the start of the text, or 0 when the text is empty or that
// sequence is bad; the rest of the text is not looked at.
std::size_t utf8_length(std::string_view text) {
  if (text.empty()) return 0;
  return utf8_sequence(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Each maximal invalid subpart becomes one U+FFFD, as decoders on the web do.
std::string lossy_utf8(std::string_view bytes) {
  // Well-formed sequences are copied unchanged. Example: "a", byte FF, "b" gives "a", U+FFFD, "b";
  // the output can be longer than the input, since one bad byte becomes three.
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
      ++i;
    } else if (std::size_t len = utf8_sequence(p + i, n - i)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      i += ill_formed_length(p + i, n - i);
    }
  }
  return out;
}

// ----- reader -----

std::string ParseError::to_string() const {
  // Line and column are 1-based byte counts, as fail_at sets them.
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Recursive-descent reader over one string_view with pos_ as the only cursor. Each parse step
// returns false after fail_at records the first fault in err_, and every caller returns at once,
// so only that first fault reaches the result.
class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options) : s_(text), opt_(options) {}

  // After one value and any whitespace the text must end: "1 2" fails at the "2".
  std::expected<Value, ParseError> run() {
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return std::unexpected(err_);
    skip_ws();
    if (pos_ != s_.size()) {
      fail_at(pos_, fault::kTrailing);
      return std::unexpected(err_);
    }
    return v;
  }

 private:
  std::string_view s_;
  // Held by reference: parse passes the options it was given, and the Parser lives only for that
  // call.
  const ParseOptions& opt_;
  std::size_t pos_ = 0;
  ParseError err_;

  bool fail_at(std::size_t at, std::string message) {
    // Line and column of the byte at `at` (1-based), counted in bytes.
    std::size_t line = 1, col = 0;
    std::size_t end = std::min(at, s_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (s_[i] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    if (at < s_.size()) ++col;
    err_ = ParseError{std::move(message), line, col};
    return false;
  }

  // Item count at which an array or object reserves room once for all its remaining items instead
  // of growing by doubling.
  static constexpr std::size_t kCountFrom = 1024;

  // The members or elements that follow `at` in the object or array being read (its
  // separating commas), by a skim that takes the text as well formed; the reading proper
  // finds any fault.
  std::size_t items_after(std::size_t at) const {
    // Counts commas at depth 0 from at to the bracket that closes the current container, skipping
    // strings and their escaped quotes. With 1024 items read and 500 left, the text holds 500 such
    // commas, so 1524 slots are reserved. Only reserved capacity depends on this count.
    std::size_t commas = 0;
    std::size_t depth = 0;
    for (std::size_t i = at; i < s_.size(); ++i) {
      switch (s_[i]) {
        case '"':
          for (++i; i < s_.size() && s_[i] != '"'; ++i)
            if (s_[i] == '\\') ++i;
          break;
        case '{':
        case '[': ++depth; break;
        case '}':
        case ']':
          if (depth == 0) return commas;
          --depth;
          break;
        case ',':
          if (depth == 0) ++commas;
          break;
        default: break;
      }
    }
    return commas;
  }

  bool eof() const { return pos_ >= s_.size(); }
  // Reads without a bounds check; each caller tests eof() first.
  char peek() const { return s_[pos_]; }

  // Only the four JSON whitespace bytes are skipped; any other byte is left for the value reader
  // to judge.
  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        ++pos_;
      else
        break;
    }
  }

  // On a mismatch the fault points at the first differing byte: "nul" at the end of input is an
  // end-of-input fault, while "nulx" points at the "x".
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    // Point at the first byte that differs.
    std::size_t i = 0;
    while (pos_ + i < s_.size() && i < word.size() && s_[pos_ + i] == word[i]) ++i;
    if (pos_ + i >= s_.size()) return fail_at(s_.size(), fault::kEndOfInput);
    return fail_at(pos_ + i, fault::kExpectedValue);
  }

  // Depth rises only when entering an array or object, which compare it with max_depth; scalars
  // never raise it.
  bool parse_value(Value& out, std::size_t depth) {
    if (eof()) return fail_at(pos_, fault::kEndOfInput);
    char c = peek();
    switch (c) {
      case 'n':
        if (!literal("null")) return false;
        out = Value();
        return true;
      case 't':
        if (!literal("true")) return false;
        out = Value(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = Value(false);
        return true;
      case '"': {
        std::string str;
        if (!parse_string(str)) return false;
        out = Value(std::move(str));
        return true;
      }
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return fail_at(pos_, fault::kExpectedValue);
    }
  }

  // Checks the JSON number grammar and keeps the exact text as the Number without converting it,
  // so any number of digits passes through. "-", "01", "1." and "1e" fail; "-0.5E+3" is kept as
  // written.
  bool parse_number(Value& out) {
    std::size_t start = pos_;
    auto digit = [&](std::size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
    std::size_t i = pos_;
    if (s_[i] == '-') ++i;
    if (!digit(i)) return fail_at(i, i >= s_.size() ? fault::kEndOfInput : fault::kInvalidNumber);
    if (s_[i] == '0') {
      ++i;
      if (digit(i)) return fail_at(i, fault::kLeadingZero);
    } else {
      while (digit(i)) ++i;
    }
    if (i < s_.size() && s_[i] == '.') {
      ++i;
      if (!digit(i)) return fail_at(i, i >= s_.size() ? fault::kEndOfInput : fault::kInvalidNumber);
      while (digit(i)) ++i;
    }
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
      ++i;
      if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
      if (!digit(i)) return fail_at(i, i >= s_.size() ? fault::kEndOfInput : fault::kInvalidNumber);
      while (digit(i)) ++i;
    }
    pos_ = i;
    out = Value::number_text(std::string(s_.substr(start, i - start)));
    return true;
  }

  bool read_hex4(std::uint32_t& v) {
    if (pos_ + 4 > s_.size()) return fail_at(s_.size(), fault::kEndOfInput);
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex_digit(s_[pos_ + k]);
      if (h < 0) return fail_at(pos_ + k, fault::kInvalidEscape);
      v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    pos_ += 4;
    return true;
  }

  // Called with pos_ on the opening quote; on success pos_ is past the closing quote. Bytes below
  // 0x20 must be escaped, and bytes of 0x80 and up must form well-formed UTF-8, which is copied
  // unchanged.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    auto base = reinterpret_cast<const unsigned char*>(s_.data());
    while (true) {
      // Copy the run of plain bytes at once.
      std::size_t run = pos_;
      while (run < s_.size()) {
        unsigned char c = base[run];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      if (eof()) return fail_at(pos_, fault::kEndOfInput);
      unsigned char c = base[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail_at(pos_, fault::kControlCharacter);
      if (c >= 0x80) {
        std::size_t len = utf8_sequence(base + pos_, s_.size() - pos_);
        if (len == 0) return fail_at(pos_, fault::kInvalidUtf8);
        out.append(s_.data() + pos_, len);
        pos_ += len;
        continue;
      }
      // backslash
      ++pos_;
      if (eof()) return fail_at(pos_, fault::kEndOfInput);
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // Points at the backslash, so a surrogate fault is reported where its escape begins.
          std::size_t esc_start = pos_ - 2;
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(esc_start, fault::kLoneSurrogate);
          // A high surrogate must be followed by a low one, and the pair combines: D83D and DE00
          // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low surrogate on its own fails just
          // above.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(pos_, 2) != "\\u") return fail_at(esc_start, fault::kLoneSurrogate);
            pos_ += 2;
            std::uint32_t lo = 0;
            if (!read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_at(esc_start, fault::kLoneSurrogate);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(cp, out);
          break;
        }
        default: return fail_at(pos_ - 1, fault::kInvalidEscape);
      }
    }
  }

  bool parse_array(Value& out, std::size_t depth) {
    // The check precedes consuming the bracket, so the fault lands on the bracket one level too
    // deep: with max_depth 2, "[[[]]]" fails at the third "[".
    if (depth > opt_.max_depth) return fail_at(pos_, fault::kTooDeep);
    ++pos_;
    Array items;
    skip_ws();
    if (!eof() && peek() == ']') {
      ++pos_;
      out = Value(std::move(items));
      return true;
    }
    while (true) {
      skip_ws();
      Value item;
      if (!parse_value(item, depth)) return false;
      items.push_back(std::move(item));
      // Runs once, when the 1024th item is added, reserving for the items the skim still counts.
      if (items.size() == kCountFrom) items.reserve(kCountFrom + items_after(pos_));
      skip_ws();
      if (eof()) return fail_at(pos_, fault::kEndOfInput);
      char c = peek();
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ']') {
        ++pos_;
        out = Value(std::move(items));
        return true;
      }
      return fail_at(pos_, fault::kArrayNext);
    }
  }

  bool parse_object(Value& out, std::size_t depth) {
    if (depth > opt_.max_depth) return fail_at(pos_, fault::kTooDeep);
    ++pos_;
    // Collected in the order they come and sorted once when the object closes.
    std::vector<Member> members;
    // Only a reader that refuses repeated keys looks them up as it goes, so that the first
    // repetition is the one reported, before anything that follows it.
    std::unordered_set<std::string> seen;
    skip_ws();
    if (!eof() && peek() == '}') {
      ++pos_;
      out = Value(Object());
      return true;
    }
    while (true) {
      skip_ws();
      if (eof()) return fail_at(pos_, fault::kEndOfInput);
      if (peek() != '"') return fail_at(pos_, fault::kMemberName);
      std::size_t key_at = pos_;
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (eof()) return fail_at(pos_, fault::kEndOfInput);
      if (peek() != ':') return fail_at(pos_, fault::kColon);
      ++pos_;
      skip_ws();
      Value v;
      if (!parse_value(v, depth)) return false;
      // Runs after the value is read, so a fault inside that value is reported first; the error
      // points at the repeated key. When repeats are allowed they stay in members until
      // from_members.
      if (opt_.reject_duplicate_members && !seen.insert(key).second)
        return fail_at(key_at, "duplicate member `" + key + "`");
      members.emplace_back(std::move(key), std::move(v));
      // A large object (or array) is counted once so that its members are held in one
      // allocation of their number: growing by doubling would hold the old block and the new
      // one at once.
      if (members.size() == kCountFrom) members.reserve(kCountFrom + items_after(pos_));
      skip_ws();
      if (eof()) return fail_at(pos_, fault::kEndOfInput);
      char c = peek();
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == '}') {
        ++pos_;
        // from_members sorts the members and keeps the last of any repeated key, so {"a":1,"a":2}
        // reads as {"a":2}.
        out = Value(Object::from_members(std::move(members)));
        return true;
      }
      return fail_at(pos_, fault::kObjectNext);
    }
  }
};

}  // namespace

// Each call builds its own Parser, so calls share no state.
std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).run();
}

// ----- writers -----

void write_string(std::string_view text, std::string& out) {
  // run marks the first byte not yet copied; plain bytes, 0x7F included, are copied in runs, while
  // '"', '\\' and bytes below 0x20 go through append_escape, and each maximal invalid UTF-8
  // subpart becomes one U+FFFD.
  auto bytes = reinterpret_cast<const unsigned char*>(text.data());
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = bytes[i];
    if (c >= 0x80) {
      // What we print is always UTF-8: bytes that are not (a path from the file system, say)
      // are shown as U+FFFD rather than making the whole document unreadable.
      if (std::size_t len = utf8_sequence(bytes + i, text.size() - i)) {
        i += len - 1;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += kReplacement;
      // Skips the rest of the invalid subpart; the -1 offsets the loop's own ++i.
      i += ill_formed_length(bytes + i, text.size() - i) - 1;
      run = i + 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    append_escape(c, out);
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  write_string(text, out);
  return out;
}

namespace {

void write_value(const Value& v, std::string& out, int indent, int level);

void newline(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// indent 0 gives compact text with no spaces; otherwise each element or member goes on its own
// line, indented indent spaces per level, with ": " after a key. Empty containers print as [] and
// {}. Objects print in key order, records in stored order.
void write_value(const Value& v, std::string& out, int indent, int level) {
  switch (v.kind()) {
    case Kind::kNull: out.append("null"); return;
    case Kind::kBool: out.append(v.as_bool() ? "true" : "false"); return;
    case Kind::kNumber: out.append(v.number_text_ref()); return;
    case Kind::kString: write_string(v.as_string(), out); return;
    case Kind::kArray: {
      const Array& a = v.as_array();
      out.push_back('[');
      bool first = true;
      for (const auto& item : a) {
        if (!first) out.push_back(',');
        first = false;
        if (indent) newline(out, indent, level + 1);
        write_value(item, out, indent, level + 1);
      }
      if (indent && !a.empty()) newline(out, indent, level);
      out.push_back(']');
      return;
    }
    case Kind::kObject:
    case Kind::kRecord: {
      out.push_back('{');
      bool first = true;
      auto one = [&](const std::string& k, const Value& item) {
        if (!first) out.push_back(',');
        first = false;
        if (indent) newline(out, indent, level + 1);
        write_string(k, out);
        out.push_back(':');
        if (indent) out.push_back(' ');
        write_value(item, out, indent, level + 1);
      };
      if (v.kind() == Kind::kObject) {
        for (const auto& [k, item] : v.as_object()) one(k, item);
      } else {
        for (const auto& [k, item] : v.as_record().members) one(k, item);
      }
      if (indent && !first) newline(out, indent, level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void write_compact(const Value& value, std::string& out) { write_value(value, out, 0, 0); }

std::string write_compact(const Value& value) {
  std::string out;
  write_value(value, out, 0, 0);
  return out;
}

// A Body holds either a Value or compact text kept as given; compact() returns that text unchanged
// or writes the Value compactly.
Body Body::compact_text(std::string text) {
  Body body;
  body.as_text_ = true;
  body.text_ = std::move(text);
  return body;
}

std::string Body::compact() const { return as_text_ ? text_ : write_compact(value_); }

// Two spaces per level with no trailing newline: {"a":[1]} prints as "{", then "  \"a\": [", "
// 1", "  ]" and "}" on separate lines.
std::string write_pretty(const Value& value) {
  std::string out;
  write_value(value, out, 2, 0);
  return out;
}

}  // namespace velmora::json
