#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/json_text.hpp"

// JSON fixtures for the ontology tests: a parsed text, and a copy with one member replaced.
namespace velmora::testing {

inline json::Value j(std::string_view text) { return parse_json(text); }

// The document with the member at a chain of keys set to `value` (null erases nothing: it
// sets null). Every key but the last must name an object.
inline json::Value edited(const json::Value& document, std::initializer_list<std::string_view> path,
                          json::Value value) {
  json::Value doc = document;
  json::Value* at = &doc;
  std::vector<std::string_view> keys(path);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) at = at->find(keys[i]);
  at->set(std::string(keys.back()), std::move(value));
  return doc;
}

inline json::Value edited(std::string_view text, std::initializer_list<std::string_view> path,
                          json::Value value) {
  return edited(j(text), path, std::move(value));
}

// The document without the member at a chain of keys.
inline json::Value erased(const json::Value& document, std::initializer_list<std::string_view> path) {
  json::Value doc = document;
  json::Value* at = &doc;
  std::vector<std::string_view> keys(path);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) at = at->find(keys[i]);
  at->erase(keys.back());
  return doc;
}

}  // namespace velmora::testing
