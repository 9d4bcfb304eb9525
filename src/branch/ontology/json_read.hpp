#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.hpp"

// Reading the loosely shaped answers of a branch's ontology: a member that is missing, or
// whose parent is missing or not an object, reads as null, so callers check kinds once at the
// end of a path instead of at every step.
namespace velmora::json_read {

// The value at a chain of object keys, or null.
const json::Value& at(const json::Value& value, std::initializer_list<std::string_view> path);
// The same for one key.
const json::Value& at(const json::Value& value, std::string_view key);

// The text of a string value, or nothing.
const std::string* text(const json::Value& value);

// The text of a string value, or the empty text.
std::string text_or_empty(const json::Value& value);

// The members of a generic object, or none for any other value.
const json::Object& members(const json::Value& value);

// True for a string value equal to `expected`.
bool text_is(const json::Value& value, std::string_view expected);

// True for the boolean true.
bool is_true(const json::Value& value);

// The text after the last "/" of a key, or the whole key when it has none.
std::string_view last_piece(std::string_view key);

}  // namespace velmora::json_read
