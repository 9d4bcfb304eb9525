#pragma once

#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/json.hpp"

// Reading the members a platform answer must carry. An identity or a URL taken from an answer
// is used to address the next request, so an empty text is as unusable as a missing one: an
// empty id would address the collection instead of one of its items.
namespace velmora::answer_member {

// The text of `member`, or none when it is missing, not text, or empty.
const std::string* non_empty_text(const json::Value* member);

// The text of `member`, or the caller's error (built only when the member is unusable).
template <typename MakeError>
Result<std::string> required_text(const json::Value* member, MakeError&& unusable) {
  if (const std::string* text = non_empty_text(member)) return *text;
  return fail(std::forward<MakeError>(unusable)());
}

}  // namespace velmora::answer_member
