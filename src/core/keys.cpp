/*
 * Checks branch keys given on the command line against kBranchKeyPattern after removing
 * surrounding Unicode white space, returning the trimmed key or a usage error. white_space_at
 * recognises ASCII spaces and the multibyte UTF-8 spaces; space_before finds one ending at a
 * position, and trim_end and trim strip runs of them. The list and optional forms build on
 * branch_key.
 */
#include "core/keys.hpp"

namespace velmora::keys {

// Length of the Unicode white-space character that starts at `i`, or 0.
std::size_t white_space_at(std::string_view t, std::size_t i) {
  auto u = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  unsigned char c = u(i);
  // Space plus bytes 0x09 to 0x0D: tab, line feed, vertical tab, form feed, carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && i + 1 < t.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xA0)) return 2;
  // The remaining spaces take three bytes, so fewer left than that means none.
  if (i + 2 >= t.size()) return 0;
  unsigned char c1 = u(i + 1), c2 = u(i + 2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                 // U+1680
  if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;                                                          // U+2000..200A, 2028, 2029, 202F
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                 // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                 // U+3000
  return 0;
}

namespace {

// Length of the white-space character that ends just before `end`, or 0.
std::size_t space_before(std::string_view t, std::size_t end) {
  // Tries lengths 1 to 3; a length counts only when the character starting there is exactly that
  // long, so "a" followed by 0xC2 0xA0 gives 2.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (white_space_at(t, end - len) == len) return len;
  return 0;
}

}  // namespace

std::string_view trim_end(std::string_view text) {
  std::size_t e = text.size();
  while (std::size_t n = space_before(text, e)) e -= n;
  return text.substr(0, e);
}

std::string_view trim(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t n = white_space_at(text, b);
    if (n == 0) break;
    b += n;
  }
  return trim_end(text.substr(b));
}

Result<std::string> branch_key(std::string_view field, std::string_view value) {
  std::string_view key = trim(value);
  // One to 63 bytes after trimming, beginning with a lowercase letter; the loop then checks every
  // byte.
  bool ok = !key.empty() && key.size() <= 63 && key[0] >= 'a' && key[0] <= 'z';
  for (char c : key) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }
  // The error reports the trimmed value, not the one given.
  if (!ok) {
    return fail(CliError("branch_key_invalid", "Branch key is invalid", 400, ExitKind::kUsage)
                    .with_detail("field", std::string(field))
                    .with_detail("value", std::string(key))
                    .with_detail("expected", kBranchKeyPattern));
  }
  return std::string(key);
}

Result<std::vector<std::string>> branch_keys(std::string_view field,
                                             const std::vector<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    auto k = branch_key(field, v);
    // Stops at the first invalid key and returns its error; no partial list is returned.
    if (!k) return fail(std::move(k.error()));
    out.push_back(std::move(*k));
  }
  return out;
}

Result<std::optional<std::string>> optional_branch_key(std::string_view field,
                                                       const std::optional<std::string>& value) {
  // An absent value stays absent rather than failing.
  if (!value) return std::optional<std::string>();
  auto k = branch_key(field, *value);
  if (!k) return fail(std::move(k.error()));
  return std::optional<std::string>(std::move(*k));
}

}  // namespace velmora::keys
