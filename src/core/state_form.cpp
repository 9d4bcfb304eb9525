#include "core/state_form.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/json.hpp"
#include "core/json_scan.hpp"

namespace velmora::state::form {

namespace {

// How many bytes from `p` (at most `n`) a string holds as they stand: up to the first quote,
// backslash, control character or byte of 0x80 or more. Sixteen bytes at a time, since the
// file is mostly tokens and addresses.
std::size_t plain_run(const unsigned char* p, std::size_t n) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + sizeof(Bytes) <= n; i += sizeof(Bytes)) {
    Bytes v;
    std::memcpy(&v, p + i, sizeof v);
    const auto stop = (v == '"') | (v == '\\') | (v < 0x20) | (v >= 0x80);
    std::uint64_t half[2];
    std::memcpy(half, &stop, sizeof half);
    for (int h = 0; h < 2; ++h) {
      if (half[h] == 0) continue;
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(half[h])
                                                                  : std::countl_zero(half[h]);
      return i + 8 * static_cast<std::size_t>(h) + static_cast<std::size_t>(bits) / 8;
    }
  }
  for (; i < n; ++i)
    if (p[i] == '"' || p[i] == '\\' || p[i] < 0x20 || p[i] >= 0x80) break;
  return i;
}

// A cursor over the text; each step passes over what it expects and returns false at the first
// byte that differs from the written form, where the position no longer matters.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ == s_.size(); }

  // The bytes `exact` come next (then passed), or nothing is passed. Their count is known when
  // compiling, so the comparison is a few loads and compares rather than a library call.
  template <std::size_t N>
  bool literal(const char (&exact)[N]) {
    constexpr std::size_t size = N - 1;
    if (s_.size() - pos_ < size) return false;
    const char* at = s_.data() + pos_;
    if constexpr (size < 8) {
      for (std::size_t i = 0; i < size; ++i)
        if (at[i] != exact[i]) return false;
    } else {
      // Eight bytes at a time, the last eight overlapping the ones before.
      auto word = [](const char* p) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        return w;
      };
      std::uint64_t differ = word(at + size - 8) ^ word(exact + size - 8);
      for (std::size_t i = 0; i + 8 < size; i += 8) differ |= word(at + i) ^ word(exact + i);
      if (differ != 0) return false;
    }
    pos_ += size;
    return true;
  }

  // A string as the writer escapes it, which is also one the strict reading accepts: only the
  // escapes the writer makes, no raw control character, UTF-8 throughout. `escaped` tells
  // whether it held an escape.
  bool string(bool& escaped) {
    auto bytes = reinterpret_cast<const unsigned char*>(s_.data());
    const std::size_t begin = pos_;
    if (pos_ >= s_.size() || bytes[pos_] != '"') return false;
    ++pos_;
    while (true) {
      pos_ += plain_run(bytes + pos_, s_.size() - pos_);
      if (pos_ >= s_.size()) return false;
      const unsigned char c = bytes[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        return escaped_string(begin);
      }
      if (c < 0x80) return false;  // a raw control character
      // A run of such bytes holds whole sequences only when it is UTF-8.
      std::size_t end = pos_;
      while (end < s_.size() && bytes[end] >= 0x80) ++end;
      if (!json::is_valid_utf8(s_.substr(pos_, end - pos_))) return false;
      pos_ = end;
    }
  }

  bool string() {
    bool escaped = false;
    return string(escaped);
  }

  // The version as std::to_string writes an unsigned 32-bit number.
  bool version(std::uint32_t& out) {
    std::uint64_t value = 0;
    const std::size_t begin = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && pos_ - begin < 11)
      value = value * 10 + static_cast<std::uint64_t>(s_[pos_++] - '0');
    const std::size_t length = pos_ - begin;
    if (length == 0 || (length > 1 && s_[begin] == '0') ||
        value > std::numeric_limits<std::uint32_t>::max())
      return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  }

  // The grant cache: any object but an empty one (the writer leaves that out), held to the
  // same rules as the general walk holds it to, and laid out as the writer lays it out.
  bool grants() {
    const std::string_view rest = s_.substr(pos_);
    if (!rest.starts_with('{') || rest.starts_with("{}")) return false;
    // Three objects around it: the root, "profiles" and the profile.
    json_scan::Walk walk(rest, true);
    if (!walk.value(3)) return false;
    const std::string_view value = rest.substr(0, walk.pos());
    json_scan::PrettyCheck check(value);
    if (!check.value(3) || !check.at_end()) return false;
    pos_ += value.size();
    return true;
  }

 private:
  // The rare string with an escape, from its opening quote at `begin`: its escapes must be
  // the writer's (which all are valid ones), and what stands between them valid as well.
  bool escaped_string(std::size_t begin) {
    json_scan::PrettyCheck check(s_.substr(begin));
    if (!check.string()) return false;
    const std::string_view inside = s_.substr(begin + 1, check.pos() - 2);
    for (char c : inside)
      if (static_cast<unsigned char>(c) < 0x20) return false;
    if (!json::is_valid_utf8(inside)) return false;
    pos_ = begin + check.pos();
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// A member of the credential, eight spaces in, after one that came before.
template <std::size_t N>
bool credential_member(Cursor& c, const char (&opening)[N], bool required) {
  if (!c.literal(opening)) return !required;
  return c.string();
}

// One profile as the writer lays it out four spaces in: "base_url" always, the credential
// with its members in their order and the optional ones only when present, the grant cache
// only when it holds something.
bool profile(Cursor& c) {
  if (!c.literal("{\n      \"base_url\": ") || !c.string()) return false;
  if (c.literal(",\n      \"credential\": {\n        \"token\": ")) {
    if (!c.string() || !credential_member(c, ",\n        \"credential_id\": ", false) ||
        !credential_member(c, ",\n        \"principal_id\": ", false) ||
        !credential_member(c, ",\n        \"label\": ", false) ||
        !credential_member(c, ",\n        \"token_type\": ", true) ||
        !credential_member(c, ",\n        \"stored_at\": ", true) ||
        !credential_member(c, ",\n        \"last_validated_at\": ", false) || !c.literal("\n      }"))
      return false;
  }
  if (c.literal(",\n      \"core_grants\": ") && !c.grants()) return false;
  return c.literal("\n    }");
}

}  // namespace

bool read_written(std::string_view text, StateFile& out) {
  Cursor c(text);
  if (!c.literal("{\n  \"version\": ") || !c.version(out.version) || !c.literal(",\n  \"profiles\": {"))
    return false;
  if (c.literal("}\n}")) return c.at_end();
  std::string decoded;
  for (bool first = true;; first = false) {
    if (!(first ? c.literal("\n    ") : c.literal(",\n    "))) return false;
    const std::size_t key = c.pos();
    bool escaped = false;
    if (!c.string(escaped)) return false;
    std::string_view name = text.substr(key + 1, c.pos() - key - 2);
    if (escaped) {
      // Rare: a name with a quote, a backslash or a control character in it.
      auto value = json::parse(text.substr(key, c.pos() - key));
      if (!value) return false;
      decoded = value->as_string();
      name = decoded;
    }
    // The writer goes in name order, so each name is greater than the one before; that also
    // rules out a name given twice.
    if (!first && !(std::string_view(out.profiles.rbegin()->first) < name)) return false;
    if (!c.literal(": ")) return false;
    const std::size_t begin = c.pos();
    if (!profile(c)) return false;
    out.profiles.try_emplace(out.profiles.end(), std::string(name), begin, c.pos() - begin);
    if (c.literal("\n  }\n}")) return c.at_end();
  }
}

}  // namespace velmora::state::form
