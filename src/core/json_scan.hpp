#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace velmora::json_scan
