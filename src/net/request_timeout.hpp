#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"

// The bound on the per-command request timeouts a user may choose.
namespace velmora::request_timeout {

inline constexpr std::uint64_t kMinimumMs = 1000;
inline constexpr std::uint64_t kMaximumMs = 900000;

// The duration of `millis` when it lies in 1000..900000, else "request_timeout_invalid"
// naming the operation.
Result<std::chrono::milliseconds> bounded(std::uint64_t millis, std::string_view operation);

}  // namespace velmora::request_timeout
