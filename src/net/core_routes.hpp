#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Core routes a branch's engine answers, the admission channel of each, and the commands
// that send a JSON body to one fixed route. The table is a JSON document built into the
// program ("velmora.core_interaction_routes.v1"), shared with the platform side, parsed once
// per process on first use.
namespace velmora::core_routes {

inline constexpr std::string_view kFormat = "velmora.core_interaction_routes.v1";

struct Route {
  std::string route;    // the tail of "/v1/interaction/{branch_id}/{route}"
  std::string channel;  // what the platform admits before the route may be called
};

struct Command {
  std::string command;              // the command path as typed, words separated by one blank
  std::string route;
  std::optional<std::string> flag;  // an option of that command that selects this row
};

struct Table {
  std::string format;
  std::string description;
  std::string interaction_command;
  std::vector<Route> routes;      // document order
  std::vector<Command> commands;  // document order
};

// The built-in document, as compiled into the program.
std::string_view document();

// Reads a route table document: members other than those of the format, repeated members,
// missing members and a format other than `kFormat` are refused, the error naming the fault.
std::expected<Table, std::string> parse_table(std::string_view text);

// The one table of the process, parsed on the first call (thread-safe). A built-in document
// that does not parse is a broken build: the program stops.
const Table& table();

// The channel of the first route row named exactly `route` (bytes, case-sensitive, nothing
// trimmed); none when no row matches.
std::optional<std::string_view> channel(std::string_view route);

// The route of the row for `command` and `flag` (no flag: only a row without one matches).
// Callers pass fixed command texts, so a pair without a row is a programming error and stops
// the program.
std::string_view command(std::string_view command, std::optional<std::string_view> flag = std::nullopt);

}  // namespace velmora::core_routes
