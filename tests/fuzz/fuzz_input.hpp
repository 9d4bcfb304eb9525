#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.hpp"

// Helpers shared by the fuzz targets: the bytes as text, an HTTP status taken from the first
// two bytes, and the text read as JSON the way answers and files are read.
namespace velmora::fuzz_input {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A status and the body after it; inputs too short for a status carry 200 and no body.
struct Answer {
  std::uint16_t status = 200;
  std::string_view body;
};

inline Answer answer(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return {};
  return {static_cast<std::uint16_t>((data[0] << 8) | data[1]), text(data + 2, size - 2)};
}

inline std::optional<json::Value> json_of(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace velmora::fuzz_input
