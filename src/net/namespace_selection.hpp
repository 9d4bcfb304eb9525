#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "net/runtime.hpp"

// The namespace selection of an invocation, from "--namespace", "--namespace-origin" and
// "--namespace-route", decided while the runtime loads, for every command.
namespace velmora::namespace_selection {

// None without any namespace option. With "--namespace": an explicit "--session", 1 to 128
// distinct HTTPS origins and at most 256 distinct route ids, compared once canonical.
// "namespace_selection_invalid" for every bad use.
Result<std::optional<runtime::NamespaceSelection>> from_cli(
    const std::optional<std::string>& namespace_id, const std::vector<std::string>& origins,
    const std::vector<std::string>& routes, const std::optional<std::string>& session);

}  // namespace velmora::namespace_selection
