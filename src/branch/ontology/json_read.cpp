/*
 * Null-tolerant readers for branch answers. `at` returns a shared static null whenever a key is
 * missing or the parent is not an object, so a chained path never fails midway. The text and
 * boolean helpers test the kind before reading.
 */
#include "branch/ontology/json_read.hpp"

namespace velmora::json_read {

namespace {
// Lives for the whole program, so the references `at` returns stay valid after the call.
const json::Value kNull;
}  // namespace

const json::Value& at(const json::Value& value, std::string_view key) {
  const json::Value* found = value.is_object() ? value.find(key) : nullptr;
  return found ? *found : kNull;
}

const json::Value& at(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* current = &value;
  // Once a step reads null, every later key also reads null. For example, path {"a", "b"} where
  // "a" is a number gives null.
  for (std::string_view key : path) current = &at(*current, key);
  return *current;
}

const std::string* text(const json::Value& value) {
  return value.is_string() ? &value.as_string() : nullptr;
}

std::string text_or_empty(const json::Value& value) {
  return value.is_string() ? value.as_string() : std::string();
}

const json::Object& members(const json::Value& value) {
  static const json::Object kEmpty;
  return value.kind() == json::Kind::kObject ? value.as_object() : kEmpty;
}

bool text_is(const json::Value& value, std::string_view expected) {
  return value.is_string() && value.as_string() == expected;
}

bool is_true(const json::Value& value) { return value.is_bool() && value.as_bool(); }

std::string_view last_piece(std::string_view key) {
  std::size_t slash = key.rfind('/');
  // For example "a/b/c" gives "c", "c" gives "c", and "a/" gives "".
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

}  // namespace velmora::json_read
