#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

// JSON documents handled as text, for answers too large to be worth a value tree: a check
// that a document is one the reader accepts, and a compact rewrite straight from its bytes.
//
// The rewrite prints exactly what `json::write_compact(*json::parse(text))` prints (white space
// dropped, object members in byte order of their keys with the last of repeated keys kept,
// strings with only the escapes JSON requires, numbers as written) while holding no more than
// the output and the members of the objects being written.
namespace velmora::json_scan {

// True when json::parse with default options accepts `text`, at a fraction of the cost.
bool is_valid(std::string_view text, std::size_t max_depth = 128);

// What json::parse with default options says of `text` when it refuses it (its message, line
// and column); nothing when it accepts it.
std::optional<json::ParseError> fault_of(std::string_view text, std::size_t max_depth = 128);

// Where the large objects and arrays of a checked document lie. A rewrite in blocks reads the
// keys of a large object first, passing over its large values at once, and writes its members
// straight in key order instead of holding its text until it closes (the whole document, for
// an answer whose top object is large). Smaller objects are put in order in the block being
// made, which they can hold.
struct Layout {
  struct Span {
    std::size_t start;  // offset of the opening bracket
    std::size_t end;    // offset past the closing one
  };
  std::vector<Span> large;  // by offset
};

class Rewriter;

inline constexpr std::size_t kLargeObject = std::size_t{64} << 10;
inline constexpr std::size_t kBlock = std::size_t{64} << 10;

// The same check driven by a reader that looks into the objects it knows and has the walk
// pass over everything else. Each step applies is_valid's rules; with `unique_keys` an
// object that holds a key twice (keys compared after their escapes are decoded) is refused
// as well, as the reader refuses it when asked to. A step that returns false leaves the walk
// at an unspecified place: the document is refused, and error() tells why as the reader does
// (but for a repeated key). `depth` is always the number of arrays and objects around the value
// in question.
class Walk {
 public:
  Walk(std::string_view text, bool unique_keys, std::size_t max_depth = 128);
  ~Walk();
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Skips white space; the byte that comes next, or '\0' at the end of the text.
  char peek();
  // Where the walk is in the text.
  std::size_t pos() const { return pos_; }
  // Skips white space; true when the text ends there.
  bool at_end();

  // Checks the value that comes next and passes over it.
  bool value(std::size_t depth);
  // The same for a number, whose text is given.
  bool number(std::string_view& text);

  // From here on, notes in `layout` where the objects and arrays of `large_from` bytes or
  // more lie.
  void note_large(Layout& layout, std::size_t large_from);

  // Enters the object that comes next; `first` is set for member().
  bool open_object(std::size_t depth, bool& first);

  // After a step refused the text: the reader's message and the line and column of the byte
  // it points at. The lines are those the walk counted in the white space it passed (the text
  // before it need not be there any more) and in what it read since.
  json::ParseError error() const;
  enum class Next { kMember, kEnd, kFault };
  // Past the next key and its colon (kMember, with the key decoded; `key` may point into
  // `scratch`), or past the closing brace (kEnd). Only the reader checks repeated keys here.
  Next member(bool& first, std::string_view& key, std::string& scratch);

 private:
  friend class Rewriter;  // the check that also writes, step by step alike
  friend std::optional<json::ParseError> fault_of(std::string_view text, std::size_t max_depth);
  struct Keys;

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::unique_ptr<Keys> keys_;  // the keys of the objects open on the way down, with `unique_keys`
  Layout* layout_ = nullptr;
  std::size_t large_from_ = 0;
  // The first fault met: the reader's message and the offset it names.
  const char* fault_message_ = nullptr;
  std::size_t fault_at_ = 0;
  // Line feeds passed in white space, the offset (in the text as it came) just past the last of
  // them, and how far the white space has been counted. The text from there on holds no line
  // feed before the place the walk stopped but in the token it stopped in.
  std::size_t lines_ = 0;
  std::size_t line_start_ = 0;
  std::size_t counted_to_ = 0;
  // How far the text not yet read was moved up by a rewrite in place: offsets from then on
  // stand that much above those of the text as it came.
  std::size_t moved_ = 0;

  // Notes the fault (unless one is noted already) and returns false.
  bool fault(std::size_t at, const char* message);
  // The same, but a fault past the text is the end of input coming too soon.
  bool fault_or_end(std::size_t at, const char* message);
  // The text now lies in `text`, its part from `from` on moved up `by` bytes.
  void moved(std::string_view text, std::size_t from, std::size_t by);

  void skip_ws();
  void skip_ws_run();
  bool literal(std::string_view word);
  bool any_value(std::size_t depth);
  bool digits();
  bool number();
  bool hex4(unsigned& v);
  bool escape();
  bool string(bool& escaped);
  bool string_rest(bool& escaped);
  // Past an opening bracket, within the nesting bound; `empty` when the closing one `close`
  // follows at once (and is passed too).
  bool enter(std::size_t depth, char close, bool& empty);
  bool array(std::size_t depth);
  bool object(std::size_t depth);
  bool unique_since(std::size_t base);
};

// A member set on the way: in the object being written, member `key` takes the value `text`,
// unless `into` is given and the member is already an object, which is then written with
// `into` applied to it. A member absent before is added.
struct Setting {
  std::string_view key;
  std::string_view text;
  const Setting* into = nullptr;
};

// Checks, piece by piece, that a valid document is laid out exactly as json::write_pretty
// writes the value it holds (objects with their keys in byte order, strings with only the
// escapes the writer makes), so that copying the text stands for rewriting it. Each step
// returns false where the text differs, leaving the position unspecified.
class PrettyCheck {
 public:
  explicit PrettyCheck(std::string_view text) : s_(text) {}

  std::size_t pos() const { return pos_; }
  void rewind(std::size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ == s_.size(); }
  // The bytes `exact` come next.
  bool literal(std::string_view exact);
  // A line break and the indent of `level`.
  bool line(std::size_t level);
  // A string as the writer escapes it.
  bool string();
  // A value as the writer lays it out `level` deep.
  bool value(std::size_t level);

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Appends the compact form of the valid document `text` to `out`; `top`, when given, applies
// to the document's value if that is an object.
void write_compact(std::string_view text, std::string& out, const Setting* top = nullptr);

// The check of is_valid and the rewrite of write_compact in one walk, made in the text's own
// buffer, so that a large document is never held twice: true when json::parse accepts `text`,
// which then holds its compact form (`top` applied); false when the reader refuses it, with
// `fault` (when given) telling why as the reader does, and `text` holding an unspecified mix.
// The compact form is never longer than the text; only what `top` adds may be, and room for it
// is made by moving up the text not yet read (within the string's spare capacity when it has
// some). An object put in order needs scratch space of its own size at most.
bool compact_in_place(std::string& text, const Setting* top = nullptr,
                      json::ParseError* fault = nullptr, std::size_t max_depth = 128);

// The check of is_valid that also finds the objects and arrays of `large_from` bytes or more;
// nothing when the document is not valid.
std::optional<Layout> check(std::string_view text, std::size_t max_depth = 128,
                            std::size_t large_from = kLargeObject);

// Receives a rewrite in blocks as it is made; false stops the rewrite.
class BlockSink {
 public:
  virtual bool take(std::string_view block) = 0;

 protected:
  ~BlockSink() = default;
};

// The rewrite of write_compact handed to `sink` in blocks of about `block` bytes as it is made,
// with the text of `layout`'s large objects never held whole. The last, partial block is left
// in `buffer` for the caller to finish. False when the sink stopped it.
bool write_compact(std::string_view text, const Layout& layout, const Setting* top,
                   std::string& buffer, BlockSink& sink, std::size_t block = kBlock);

}  // namespace velmora::json_scan
