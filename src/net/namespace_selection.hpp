#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <vector>
#include "core/error.hpp"
#include "core/runtime.hpp"

// The namespace selection of an invocation, from "--namespace", "--namespace-origin" and
// "--namespace-route", decided while the runtime loads.
namespace velmora::namespace_selection {

// None without any namespace option; "namespace_selection_invalid" for every bad use.
Result<std::optional<runtime::NamespaceSelection>> from_cli(
    const std::optional<std::string>& namespace_id, const std::vector<std::string>& origins,
    const std::vector<std::string>& routes, const std::optional<std::string>& session);

// An HTTPS origin in its ASCII serialisation ("https://host[:port]", port 443 dropped), or
// "namespace_selection_invalid".
Result<std::string> origin(std::string_view text);

// A canonical (lower-case, hyphenated) non-nil UUID; either letter case is accepted.
std::optional<std::string> identifier(std::string_view text);

CliError selection_invalid();

}  // namespace velmora::namespace_selection
