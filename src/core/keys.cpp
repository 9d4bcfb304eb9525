#include "core/keys.hpp"

namespace velmora::keys {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto b = text.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(kSpace);
  return text.substr(b, e - b + 1);
}

Result<std::string> branch_key(std::string_view field, std::string_view value) {
  std::string_view key = trim(value);
  bool ok = !key.empty() && key.size() <= 63 && key[0] >= 'a' && key[0] <= 'z';
  for (char c : key) {
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }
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
    if (!k) return fail(std::move(k.error()));
    out.push_back(std::move(*k));
  }
  return out;
}

Result<std::optional<std::string>> optional_branch_key(std::string_view field,
                                                       const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>();
  auto k = branch_key(field, *value);
  if (!k) return fail(std::move(k.error()));
  return std::optional<std::string>(std::move(*k));
}

}  // namespace velmora::keys
