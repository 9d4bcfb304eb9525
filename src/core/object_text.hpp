#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

// A request body the program only looks into and adds members to, held as the compact text
// `json::write_compact` prints for it instead of as a value tree: a large body costs its text
// and little more. Members set on its top level are spliced into that text when it is sent,
// giving the bytes the value road (parse, `Value::set`, `write_compact`) gives.
namespace velmora::object_text {

// Room kept past a body's text for the members spliced in, so that adding them does not move
// a large body to new memory.
inline constexpr std::size_t kSpare = 4096;

// True when the checked document `text` is already exactly what `json::write_compact` prints
// for the value it holds: no white space, object members in byte order of their keys with no
// key twice, strings with only the escapes the writer makes. When it is, and `top_keys` is
// given, the offsets of the keys of the top object's members are put there, in order.
bool is_compact(std::string_view text, std::vector<std::size_t>* top_keys = nullptr);

class ObjectText {
 public:
  // The empty object.
  ObjectText();
  // `text` holds a JSON object in the form `is_compact` accepts (the caller checked it).
  static ObjectText from_compact(std::string text, std::vector<std::size_t> top_keys);
  static ObjectText from_value(const json::Value& object);

  // Whether the object has a member `key`, from its text or set since.
  bool contains(std::string_view key) const;
  // Whether the object has no member at all, from its text or set since.
  bool empty() const { return top_keys_.empty() && added_.empty(); }
  // The value of member `key`, read from its text alone (from its text or set since); none
  // when there is no such member.
  std::optional<json::Value> find(std::string_view key) const;
  // Gives member `key` the value, replacing the member of that key or adding it.
  void set(std::string key, const json::Value& value);

  // The body to send: the text with the members set spliced in.
  json::Body into_body() &&;

 private:
  std::string text_;
  std::vector<std::size_t> top_keys_;  // offsets of the top members' keys in `text_`, in key order
  std::vector<std::pair<std::string, std::string>> added_;  // key, compact value; one per key

  // The index of the top member whose key is `key`, or where it would go; `found` tells which.
  std::size_t place(std::string_view key, bool& found) const;
};

}  // namespace velmora::object_text
