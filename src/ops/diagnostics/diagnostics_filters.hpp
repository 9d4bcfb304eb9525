#pragma once

#include <optional>

#include "core/error.hpp"
#include "core/json.hpp"
#include "ops/diagnostics/diagnostics_args.hpp"

// The filters of a diagnostics query as one query object.
namespace velmora::diagnostics_filters {

// Every filter given, trimmed, under its query key ("--from" as "from", "--diagnostics-request"
// as "request_id"); the limit as a number within 1..500. Checked in declaration order, the
// first fault ends it: a blank text is "diagnostics_argument_invalid" naming the query key, a
// limit out of range "diagnostics_limit_invalid". None at all when no filter is given, so the
// request carries no query string.
Result<std::optional<json::Value>> query_filters(const diagnostics_args::DiagnosticsFilterArgs& filters);

}  // namespace velmora::diagnostics_filters
