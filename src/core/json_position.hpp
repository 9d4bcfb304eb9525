#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Where a value sits in the text of a JSON document, for faults found after reading: a record
// that lacks a member or holds one of the wrong type names the line and column of the value
// at fault, as the reader does for a fault of syntax.
namespace velmora::json_position {

struct Position {
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based byte column
};

// The position of the first byte of the value reached from the root by `path`, each step a
// member key of an object. `text` must be a document the JSON reader accepts without duplicate
// members; none when a step names no member.
std::optional<Position> locate(std::string_view text, std::span<const std::string> path);

// " at line L column C", the reader's way of naming a position.
std::string describe(Position position);

}  // namespace velmora::json_position
