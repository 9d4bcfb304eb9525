#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/build_info.hpp"
#include "core/json.hpp"

// Who is calling: sent as correlation headers on every platform and Core request and echoed
// in the output metadata.
namespace velmora::correlation {

inline constexpr const char* kKind = "cli";
inline constexpr const char* kName = build_info::kName;
inline constexpr const char* kVersion = build_info::kVersion;
inline constexpr const char* kOperatorMode = "agent";

struct ClientIdentity {
  std::string invocation_id;
  std::string command_id;
  std::optional<std::string> profile;
  std::optional<std::string> session;
  std::uint32_t request_sequence = 0;

  // From the parsed command line alone (`args::Cli`, taken as a template so that core does
  // not depend on the command-line layer): profile and session exactly as given there,
  // absent when not given; no default profile.
  template <class ParsedCli>
  static ClientIdentity from_cli(const ParsedCli& cli, std::string invocation_id,
                                 std::uint32_t request_sequence) {
    return ClientIdentity{std::move(invocation_id), cli.command_id(), cli.profile, cli.session,
                          request_sequence};
  }

  // Generic JSON object (keys in byte order); absent profile or session leave their keys out.
  json::Value to_json() const;
  // One more correlated request, saturating at the 32-bit maximum.
  void advance();
};

// Header names are fixed lower-case texts; insertion order is kept.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Adds a header, replacing one of the same name. A value holding a control byte other than a
// tab (or 0x7F) is left out silently, so a hostile value cannot split a header.
void insert(Headers& headers, std::string_view name, std::string_view value);

// The correlation headers of one request.
Headers headers(const ClientIdentity& identity, std::string_view request_id);

}  // namespace velmora::correlation
