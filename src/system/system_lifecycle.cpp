#include "system/system_lifecycle.hpp"

namespace velmora::system_lifecycle {

Result<json::Value> body(const args::JsonBodyArgs& options, const input::StdinText& stdin_text) {
  return input::parse_required_object(options.source(), stdin_text, "body_required",
                                      "A JSON request is required", "body_invalid",
                                      "The request must be a JSON object");
}

}  // namespace velmora::system_lifecycle
