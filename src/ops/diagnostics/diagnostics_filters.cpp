/*
 * Turns the collected filter values into one JSON query object, pushing them in `kFilterOptions`
 * order so the earliest bad value is the one reported.
 */
#include "ops/diagnostics/diagnostics_filters.hpp"

#include "core/input.hpp"

namespace velmora::diagnostics_filters {

Result<std::optional<json::Value>> query_filters(const diagnostics_args::DiagnosticsFilterArgs& filters) {
  using diagnostics_args::kFilterOptions;
  json::Value query = json::Value::object();
  for (std::size_t i = 0; i < kFilterOptions.size(); ++i) {
    Result<void> pushed;
    // Slot 2 holds no text; the limit comes from its own field and is checked against 1..500
    // instead.
    if (i == diagnostics_args::kLimitFilter)
      pushed = input::push_limit(query, filters.limit, 1, 500, "diagnostics_limit_invalid",
                                 "Diagnostics limit is invalid", "must be between 1 and 500");
    else
      pushed = input::push_optional_text(query, "diagnostics_argument_invalid", "Diagnostics argument is invalid",
                                         kFilterOptions[i].query_key, filters.texts[i]);
    if (!pushed) return fail(std::move(pushed.error()));
  }
  if (query.size() == 0) return std::optional<json::Value>();
  return std::optional<json::Value>(std::move(query));
}

}  // namespace velmora::diagnostics_filters
