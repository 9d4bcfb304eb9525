#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/json.hpp"

// JSON documents that tests write as text.
namespace velmora::testing {

// The document the text holds. Text that does not parse fails the test and reads as null.
inline json::Value parse_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

}  // namespace velmora::testing
