#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JSON documents handled as text, for answers too large to be worth a value tree: a check
// that a document is one the reader accepts, and a compact rewrite straight from its bytes.
//
// The rewrite prints exactly what `json::write_compact(*json::parse(text))` prints (white space
// dropped, object members in byte order of their keys with the last of repeated keys kept,
// strings with only the escapes JSON requires, numbers as written) while holding no more than
// the output and the members of the objects being written.
namespace velmora::json_scan {

// True when json::parse with default options accepts `text`. The reader gives the message
// and position of a fault; this is only the yes or no, at a fraction of the cost.
bool is_valid(std::string_view text, std::size_t max_depth = 128);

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
// at an unspecified place: the document is refused. `depth` is always the number of arrays
// and objects around the value in question.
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
  enum class Next { kMember, kEnd, kFault };
  // Past the next key and its colon (kMember, with the key decoded; `key` may point into
  // `scratch`), or past the closing brace (kEnd). Only the reader checks repeated keys here.
  Next member(bool& first, std::string_view& key, std::string& scratch);

 private:
  friend class Rewriter;  // the check that also writes, step by step alike
  struct Keys;

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::unique_ptr<Keys> keys_;  // the keys of the objects open on the way down, with `unique_keys`
  Layout* layout_ = nullptr;
  std::size_t large_from_ = 0;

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

// The check of is_valid and the rewrite of write_compact in one walk over `text`: true when
// json::parse accepts it, with its compact form (`top` applied) appended to `out`; false, with
// `out` holding an unspecified part of it, when the reader refuses it. The reader tells what
// is wrong and where.
bool write_checked(std::string_view text, std::string& out, const Setting* top = nullptr,
                   std::size_t max_depth = 128);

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
