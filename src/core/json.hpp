#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// JSON values for everything the program reads and prints.
//
// Numbers keep the exact decimal text they were read or built with, so large integers and
// long decimals pass through unchanged and 1 and 1.0 stay different. Objects come in two
// kinds that print differently but read the same:
//   - Object: a generic map whose members are kept (and written) in byte order of their keys,
//     held in one sorted vector (a large document costs one allocation per object, not one
//     per member);
//   - Record: a value with fixed fields, written in the order the fields were declared.
// The reader always produces Objects.
namespace velmora::json {

class Value;

using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// The members of a generic object, each key once, in byte order of the keys: the part of a
// map's interface the program uses. Adding or removing a member moves those after it, and
// references to members do not survive it.
//
// The vector is a private base: only what keeps the members in order is offered.
class Object : private std::vector<Member> {
  using Base = std::vector<Member>;

 public:
  using key_type = std::string;
  using mapped_type = Value;
  using Base::const_iterator;
  using Base::iterator;
  using Base::size_type;
  using Base::value_type;
  using Base::begin;
  using Base::cbegin;
  using Base::cend;
  using Base::clear;
  using Base::empty;
  using Base::end;
  using Base::size;

  Object() = default;
  // The first of repeated keys is kept, as a map built from the same list would keep it.
  Object(std::initializer_list<Member> members);
  // Members in any order, sorted once; the last of repeated keys is kept (what a reader that
  // lets a later member replace an earlier one gives).
  static Object from_members(std::vector<Member> members);

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const;
  size_type count(std::string_view key) const;
  // The value of a member that must be there (std::out_of_range when it is not).
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;

  // Adds the member unless the key is there already (which is then left as it is).
  template <class K, class V>
  std::pair<iterator, bool> emplace(K&& key, V&& value);
  std::pair<iterator, bool> insert(Member member);
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string key, V&& value);
  // The member's value, added as null when absent.
  Value& operator[](std::string_view key);

  size_type erase(std::string_view key);
  iterator erase(const_iterator at);

  // Removes the members `pred` holds for, keeping the order of the rest.
  template <class Pred>
  size_type erase_if(Pred pred) {
    return std::erase_if(static_cast<Base&>(*this), pred);
  }

  friend bool operator==(const Object& a, const Object& b);

 private:
  iterator lower_bound(std::string_view key);
  // The position for `key` and whether the member there has it.
  std::pair<iterator, bool> place(std::string_view key);
  void normalize(bool keep_last);
};

enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject, kRecord };

// A record: members in declared order. Keys should be unique; find() returns the first.
struct Record {
  std::vector<Member> members;
};

// A number held as its JSON text.
struct Number {
  std::string text;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, char8_t>)
  Value(T n) : data_(Number{std::to_string(n)}) {}
  Value(Number n) : data_(std::move(n)) {}
  Value(Array a) : data_(std::make_shared<Array>(std::move(a))) {}
  Value(Object o) : data_(std::make_shared<Object>(std::move(o))) {}
  Value(Record r) : data_(std::make_shared<Record>(std::move(r))) {}
  Value(const std::vector<std::string>& strings);

  // A number from decimal text taken as it stands; the caller guarantees it is valid JSON.
  static Value number_text(std::string text) { return Value(Number{std::move(text)}); }
  // A finite double in its shortest round-trip form; NaN and infinities become null.
  static Value from_double(double d);
  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }
  static Value record(std::initializer_list<Member> members);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  // Both generic objects and records are JSON objects.
  bool is_object() const { return kind() == Kind::kObject || kind() == Kind::kRecord; }

  // Typed access; the caller checks the kind first (a wrong kind is a programming error and
  // yields an empty value rather than undefined behaviour).
  bool as_bool() const;
  const std::string& as_string() const;
  const std::string& number_text_ref() const;
  std::optional<std::uint64_t> as_u64() const;  // integer text within range only
  std::optional<std::int64_t> as_i64() const;   // integer text within range only
  std::optional<double> as_f64() const;
  const Array& as_array() const;
  Array& as_array();
  // Generic object members; for a record this is empty.
  const Object& as_object() const;
  Object& as_object();
  const Record& as_record() const;
  Record& as_record();

  // Member lookup on either kind of object; null when not an object or absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member of a generic object (turning null into an empty object first); on a
  // record replaces the first member with that key or appends it.
  void set(std::string key, Value value);
  bool erase(std::string_view key);
  void push_back(Value value);  // on an array (turning null into an empty array first)
  std::size_t size() const;     // members or elements; 0 for scalars

  // Object members in writing order, for either kind.
  std::vector<std::pair<const std::string*, const Value*>> members() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Containers are shared copy-on-write so that copying large trees stays cheap.
  using Data = std::variant<std::monostate, bool, Number, std::string, std::shared_ptr<Array>,
                            std::shared_ptr<Object>, std::shared_ptr<Record>>;
  Data data_;
  template <class T>
  T& mutable_container();
};

// ----- Object, inline -----

inline bool Object::contains(std::string_view key) const { return find(key) != end(); }
inline Object::size_type Object::count(std::string_view key) const { return contains(key) ? 1 : 0; }

template <class K, class V>
std::pair<Object::iterator, bool> Object::emplace(K&& key, V&& value) {
  auto [at, found] = place(std::string_view(key));
  if (found) return {at, false};
  return {Base::emplace(at, std::string(std::forward<K>(key)), Value(std::forward<V>(value))), true};
}

inline std::pair<Object::iterator, bool> Object::insert(Member member) {
  return emplace(std::move(member.first), std::move(member.second));
}

template <class V>
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string key, V&& value) {
  auto [at, found] = place(key);
  if (found) {
    at->second = Value(std::forward<V>(value));
    return {at, false};
  }
  return {Base::emplace(at, std::move(key), Value(std::forward<V>(value))), true};
}

// What a request sends as its JSON body: a value, or the compact text of a checked document
// that is sent as it was given and never looked into, so a large body costs its text alone
// rather than a tree.
class Body {
 public:
  Body(Value value) : value_(std::move(value)) {}
  // `text` is already what `write_compact` prints for the document it holds.
  static Body compact_text(std::string text);

  // The value, or null for a body held as text.
  const Value* value() const { return as_text_ ? nullptr : &value_; }
  // The bytes sent.
  std::string compact() const;
  // The bytes sent, for a body held as text; null for a value.
  const std::string* text() const { return as_text_ ? &text_ : nullptr; }

  // Two bodies are equal when they send the same bytes.
  friend bool operator==(const Body& a, const Body& b) { return a.compact() == b.compact(); }

 private:
  Body() = default;
  Value value_;
  bool as_text_ = false;
  std::string text_;
};

// ----- reading -----

struct ParseOptions {
  bool reject_duplicate_members = false;  // otherwise the last occurrence wins
  std::size_t max_depth = 128;            // nesting of arrays and objects
};

struct ParseError {
  std::string message;  // without position, e.g. "expected value"
  std::size_t line = 1;    // 1-based
  std::size_t column = 0;  // 1-based byte column of the offending byte; 0 before the first
  std::string to_string() const;  // "<message> at line L column C"
};

// The reader's messages for what it refuses. The byte walk of json_scan gives the same ones
// for the same faults, so that a refused answer reads alike on either road.
namespace fault {
inline constexpr const char* kEndOfInput = "unexpected end of input";
inline constexpr const char* kExpectedValue = "expected value";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kLeadingZero = "invalid number: leading zero";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kLoneSurrogate = "lone surrogate in escape";
inline constexpr const char* kControlCharacter = "control character in string";
inline constexpr const char* kInvalidUtf8 = "invalid UTF-8";
inline constexpr const char* kTooDeep = "nesting too deep";
inline constexpr const char* kArrayNext = "expected ',' or ']'";
inline constexpr const char* kObjectNext = "expected ',' or '}'";
inline constexpr const char* kMemberName = "expected member name";
inline constexpr const char* kColon = "expected ':'";
inline constexpr const char* kTrailing = "trailing characters";
}  // namespace fault

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options = {});

// ----- writing -----
//
// The writers always produce UTF-8: a string (or key) holding bytes that are not UTF-8 is
// written with U+FFFD in their place, as `lossy_utf8` would show it.

// Compact: no spaces, no line breaks.
std::string write_compact(const Value& value);
void write_compact(const Value& value, std::string& out);
// Two-space indents, "key": value; empty containers as {} and []; no final line feed.
std::string write_pretty(const Value& value);
// A JSON string literal with only the escapes JSON requires.
void write_string(std::string_view text, std::string& out);
std::string quote(std::string_view text);

// ----- lookup -----

// The value a JSON pointer ("/data/summary/branch_key", "~1" for "/" and "~0" for "~" in a
// key, array elements by index) names, or null when it names nothing. "" names the root.
const Value* pointer(const Value& root, std::string_view pointer);
// One member key as a pointer token: "~" as "~0", then "/" as "~1", so that a key holding
// either names that member and no other ("a/b" gives "a~1b").
std::string pointer_token(std::string_view key);

// ----- small checks shared by readers -----

// True when the text is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The text with every ill-formed part replaced by U+FFFD, so it can be shown in JSON.
std::string lossy_utf8(std::string_view bytes);
// The number of bytes (1 to 4) of the well-formed UTF-8 sequence `text` begins with; 0 when
// it begins with none (or is empty).
std::size_t utf8_length(std::string_view text);
// A short name of the kind for messages: "null", "boolean", "number", "string", "array", "object".
const char* kind_name(const Value& value);

// ----- pieces of JSON text, shared with the byte walks of core/json_scan -----

// The value of a hexadecimal digit of either case, or -1.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF, not a surrogate) to `out`,
// a string or any other text with push_back(char) and append(std::string_view).
template <class Text>
void append_utf8(std::uint32_t cp, Text& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Appends the escape the writers make for `c`, a quote, a backslash or a control character:
// its short form where JSON has one, \u00xx in lower case otherwise.
template <class Text>
void append_escape(unsigned char c, Text& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out.append(std::string_view("\\\"")); break;
    case '\\': out.append(std::string_view("\\\\")); break;
    case '\b': out.append(std::string_view("\\b")); break;
    case '\t': out.append(std::string_view("\\t")); break;
    case '\n': out.append(std::string_view("\\n")); break;
    case '\f': out.append(std::string_view("\\f")); break;
    case '\r': out.append(std::string_view("\\r")); break;
    default:
      out.append(std::string_view("\\u00"));
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

}  // namespace velmora::json
