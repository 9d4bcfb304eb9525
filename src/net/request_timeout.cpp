/*
 * Checks a user-chosen request timeout against the inclusive bounds kMinimumMs..kMaximumMs.
 */
#include "net/request_timeout.hpp"

namespace velmora::request_timeout {

Result<std::chrono::milliseconds> bounded(std::uint64_t millis, std::string_view operation) {
  // Both ends are accepted, so 1000 and 900000 pass. 999 and 900001 fail with a usage error that
  // carries the operation, both bounds and the requested value.
  if (millis < kMinimumMs || millis > kMaximumMs)
    return fail(CliError("request_timeout_invalid",
                         "Request timeout must be between 1000 and 900000 milliseconds", 400,
                         ExitKind::kUsage)
                    .with_detail("operation", std::string(operation))
                    .with_detail("minimum_ms", kMinimumMs)
                    .with_detail("maximum_ms", kMaximumMs)
                    .with_detail("requested_ms", millis));
  return std::chrono::milliseconds(millis);
}

}  // namespace velmora::request_timeout
