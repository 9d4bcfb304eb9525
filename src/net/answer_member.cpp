/*
 * Gives the usable text of a JSON member to the callers of `required_text`.
 */
#include "net/answer_member.hpp"

namespace velmora::answer_member {

const std::string* non_empty_text(const json::Value* member) {
  if (!member || !member->is_string() || member->as_string().empty()) return nullptr;
  return &member->as_string();
}

}  // namespace velmora::answer_member
