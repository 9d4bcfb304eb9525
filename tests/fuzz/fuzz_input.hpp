#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

// Helpers shared by the fuzz targets: the bytes as text or as a command line, an HTTP status
// taken from the first two bytes, and the text read as JSON the way answers and files are read.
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

// A command line: the program name, then the bytes split at NUL bytes into words.
inline std::vector<std::string> command_line(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"velmora"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) words.push_back(std::move(word));
  return words;
}

inline std::optional<json::Value> json_of(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace velmora::fuzz_input
