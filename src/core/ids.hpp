#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Identifiers and timestamps written into records and headers.
namespace velmora::ids {

// A new UUID version 7 (Unix milliseconds in the leading 48 bits), lower-case, hyphenated.
std::string new_uuid();
std::string new_uuid_at(std::chrono::system_clock::time_point now);

// UTC RFC 3339: seconds precision, a fraction only when the nanoseconds are not zero (trailing
// zeros trimmed), suffix "Z"; "1970-01-01T00:00:00Z" for a year outside 0..9999.
std::string timestamp(std::chrono::system_clock::time_point at);
std::string now_timestamp();

// True for the canonical 8-4-4-4-12 form in lower case.
bool is_canonical_uuid(std::string_view text);

// A UUID in any of its four textual forms (hyphenated, 32 hexadecimal digits, braced, or
// "urn:uuid:"), digits of either case, as canonical text; the nil UUID is a UUID too.
std::optional<std::string> parse_uuid(std::string_view text);

}  // namespace velmora::ids

namespace velmora {
using ids::new_uuid;
using ids::now_timestamp;
}  // namespace velmora
