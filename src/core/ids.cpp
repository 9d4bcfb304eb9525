/*
 * Generates time-ordered UUIDs, formats UTC timestamps, and checks or normalises UUID text.
 * new_uuid_at puts the big-endian millisecond count in the leading six bytes and random bits in
 * the rest, then sets the version and variant bits. timestamp splits the time into whole days and
 * the remainder, so it can print a calendar date and a clock time. parse_uuid strips a URN prefix
 * or braces, collects the 32 digits, and rebuilds the lower-case hyphenated form.
 */
#include "core/ids.hpp"
#include "core/ascii.hpp"

#include <sys/random.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace velmora::ids {

namespace {

// getrandom may return fewer bytes than asked, so it is called in a loop. A zero or negative
// return stops the loop, and random_device fills whatever is left.
void random_bytes(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < n) {
    // getrandom cannot fail on a running Linux kernel short of an interrupted call; keep
    // identifiers unique anyway.
    std::random_device rd;
    for (; got < n; ++got) out[got] = static_cast<unsigned char>(rd());
  }
}

}  // namespace

std::string new_uuid_at(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Times before the epoch are clamped to 0 milliseconds.
  std::uint64_t t = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  unsigned char b[16];
  random_bytes(b + 6, 10);
  // Big-endian order: b[0] gets bits 40..47 and b[5] gets bits 0..7. Any bits of the count above
  // bit 47 are dropped.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(t >> (40 - 8 * i));
  // Only the high nibble of b[6] and the top two bits of b[8] are overwritten; the remaining bits
  // stay random.
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0F));  // version 7
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));  // RFC 9562 variant
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

std::string new_uuid() { return new_uuid_at(std::chrono::system_clock::now()); }

std::string timestamp(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(at.time_since_epoch());
  // floor rather than truncation, so a time before the epoch lands on the earlier day and rest
  // stays non-negative.
  auto days_since = floor<days>(ns_total);
  year_month_day ymd{sys_days{days_since}};
  int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return "1970-01-01T00:00:00Z";
  auto rest = ns_total - days_since;
  auto secs = duration_cast<seconds>(rest);
  long long nanos = (rest - secs).count();
  long long s = secs.count();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", y,
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        s / 3600, (s / 60) % 60, s % 60);
  std::string out(buf, static_cast<std::size_t>(n));
  // For example, 500000000 ns prints as "500000000", which is trimmed to ".5". Zero nanoseconds
  // adds no fraction at all.
  if (nanos != 0) {
    std::snprintf(buf, sizeof buf, "%09lld", nanos);
    std::string frac(buf);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  out += "Z";
  return out;
}

std::string now_timestamp() { return timestamp(std::chrono::system_clock::now()); }

bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    char c = text[i];
    // These are the hyphen positions of the 8-4-4-4-12 form. Upper-case digits fail this check,
    // unlike in parse_uuid.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

namespace {

using ascii::starts_with_any_case;

}  // namespace

std::optional<std::string> parse_uuid(std::string_view text) {
  // The prefix is matched in any case. What follows it must still be 36 or 32 characters; braces
  // after the prefix are not stripped.
  if (starts_with_any_case(text, "urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      bool dash_here = i == 8 || i == 13 || i == 18 || i == 23;
      // A hyphen must appear at exactly the four positions and nowhere else, so "a-" at position 0
      // is refused.
      if (dash_here != (text[i] == '-')) return std::nullopt;
      if (!dash_here) digits += text[i];
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  for (char& c : digits) {
    c = ascii::lower(c);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

}  // namespace velmora::ids
