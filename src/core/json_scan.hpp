#pragma once

#include <cstddef>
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

// A member set on the way: in the object being written, member `key` takes the value `text`,
// unless `into` is given and the member is already an object, which is then written with
// `into` applied to it. A member absent before is added.
struct Setting {
  std::string_view key;
  std::string_view text;
  const Setting* into = nullptr;
};

// Appends the compact form of the valid document `text` to `out`; `top`, when given, applies
// to the document's value if that is an object.
void write_compact(std::string_view text, std::string& out, const Setting* top = nullptr);

// Where the large objects of a checked document lie: a rewrite in blocks writes their members
// straight in key order instead of holding their text until they close (the whole document,
// for an answer whose top object is large). Smaller objects are put in order in the block
// being made, which they can hold.
struct Layout {
  struct Object {
    std::size_t start;  // offset of the opening brace
    std::size_t end;    // offset past the closing brace
    std::size_t first;  // index of the first of its members in `members`
    std::size_t count;
  };
  std::vector<Object> objects;       // by offset
  std::vector<std::size_t> members;  // offsets of the members' keys
};

inline constexpr std::size_t kLargeObject = std::size_t{64} << 10;
inline constexpr std::size_t kBlock = std::size_t{64} << 10;

// The check of is_valid that also finds the objects of `large_from` bytes or more; nothing
// when the document is not valid.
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
