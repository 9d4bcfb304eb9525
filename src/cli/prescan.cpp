/*
 * Reads the raw argument list before parsing, so the request id, a version request and the removed
 * workspace word are known even when parsing would fail. Both predicates rely on
 * first_command_arg, which skips leading valued global options.
 */
#include "cli/prescan.hpp"

#include <array>
#include <string_view>

#include "core/json.hpp"

namespace velmora::prescan {

namespace {

constexpr std::array<std::string_view, 4> kLeadingValued = {"--profile", "--session",
                                                            "--base-url", "--request-id"};

}  // namespace

// Index 0 is scanned too. A bare flag whose value is missing or not valid UTF-8 ends the search
// with none, while an invalid "=" form is skipped.
std::optional<std::string> request_id_from_args(const Args& args) {
  constexpr std::string_view kFlag = "--request-id";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == kFlag) {
      if (i + 1 >= args.size() || !json::is_valid_utf8(args[i + 1])) return std::nullopt;
      return args[i + 1];
    }
    if (a.size() > kFlag.size() && a.compare(0, kFlag.size(), kFlag) == 0 &&
        a[kFlag.size()] == '=' && json::is_valid_utf8(a))
      return a.substr(kFlag.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> first_command_arg(const Args& args) {
  // Starts at 1 to pass the program name: "velmora --profile p --session=s auth" steps 1, 3, 4 and
  // returns "auth".
  std::size_t i = 1;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (!json::is_valid_utf8(a)) return std::nullopt;
    bool stepped = false;
    for (auto flag : kLeadingValued) {
      if (a == flag) {
        if (i + 1 >= args.size()) return std::nullopt;
        i += 2;
        stepped = true;
        break;
      }
      if (a.size() > flag.size() && a.compare(0, flag.size(), flag) == 0 && a[flag.size()] == '=') {
        i += 1;
        stepped = true;
        break;
      }
    }
    if (!stepped) return a;
  }
  return std::nullopt;
}

bool global_version_requested(const Args& args) {
  auto first = first_command_arg(args);
  // For "velmora auth --version", "auth" is the first word, so this is false.
  return first && (*first == "-V" || *first == "--version");
}

bool obsolete_workspace_command(const Args& args) {
  auto first = first_command_arg(args);
  return first && *first == "workspace";
}

}  // namespace velmora::prescan
