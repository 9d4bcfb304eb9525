/*
 * Holds the Core interaction route table as JSON text compiled into the program, parses it with
 * strict member checks into a Table, and answers lookups from it. table() parses once and keeps
 * the result for the whole process; channel() and command() scan its rows in document order. A
 * built-in document that fails to parse, or a command lookup with no row, prints to stderr and
 * aborts instead of returning an error. parse_table itself reports faults only as strings, so it
 * can check any document without stopping.
 */
#include "net/core_routes.hpp"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/json.hpp"

namespace velmora::core_routes {

namespace {

// Each route named by a command row here also has a route row; "branch query mutate" has two rows,
// told apart by the "--explain" flag.
constexpr std::string_view kDocument = R"({
  "format": "velmora.core_interaction_routes.v1",
  "description": "The Core interaction routes the CLI calls, the admission channel of each, and the CLI commands that send a JSON body to one. The platform's admission service and Core's interaction router read the same table, so a route or channel changes here for every reader at once.",
  "interaction_command": "branch interaction",
  "routes": [
    {"route": "sql", "channel": "sql"},
    {"route": "batch", "channel": "sql"},
    {"route": "exec", "channel": "exec"},
    {"route": "query", "channel": "query"},
    {"route": "query/explain", "channel": "query"},
    {"route": "query/describe", "channel": "disclosure"},
    {"route": "query/constraints", "channel": "disclosure"},
    {"route": "mutation", "channel": "mutation"},
    {"route": "mutation/explain", "channel": "mutation"},
    {"route": "ontology", "channel": "ontology"},
    {"route": "ontology/discover", "channel": "ontology"},
    {"route": "ontology/model", "channel": "ontology"},
    {"route": "ontology/paths", "channel": "ontology"},
    {"route": "ontology/aggregate", "channel": "ontology"},
    {"route": "ontology/prepare", "channel": "ontology"},
    {"route": "ontology/observe", "channel": "ontology"},
    {"route": "subscriptions/discover", "channel": "ontology"},
    {"route": "subscriptions/validate", "channel": "ontology"},
    {"route": "subscriptions/preview", "channel": "ontology"},
    {"route": "subscriptions/manage", "channel": "ontology"},
    {"route": "subscriptions/deliveries", "channel": "ontology"},
    {"route": "disclosure", "channel": "disclosure"}
  ],
  "commands": [
    {"command": "branch model read", "route": "disclosure"},
    {"command": "branch ontology prepare", "route": "ontology/prepare"},
    {"command": "branch ontology aggregate", "route": "ontology/aggregate"},
    {"command": "branch query run", "route": "query"},
    {"command": "branch query validate", "route": "query/explain"},
    {"command": "branch query explain", "route": "query/explain"},
    {"command": "branch query describe", "route": "query/describe"},
    {"command": "branch query constraints", "route": "query/constraints"},
    {"command": "branch query mutate", "route": "mutation"},
    {"command": "branch query mutate", "flag": "--explain", "route": "mutation/explain"}
  ]
}
)";

// For states the program cannot continue from: stderr is flushed explicitly before abort, since
// abort need not flush stdio streams.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// Checks that an object holds only the allowed members and every required one; the
// document is read with repeated members refused, so each appears at most once.
std::expected<void, std::string> check_members(const json::Value& value, std::string_view where,
                                               std::initializer_list<std::string_view> required,
                                               std::initializer_list<std::string_view> optional) {
  // A row given as an array or string fails here, before any member is looked at.
  if (!value.is_object()) return std::unexpected(std::string(where) + " must be an object");
  // Each key must appear in the required or the optional list; the first unknown key, in the
  // object's member order, is the one reported.
  for (auto [key, member] : value.members()) {
    bool known = false;
    for (auto k : required) known = known || *key == k;
    for (auto k : optional) known = known || *key == k;
    if (!known) return std::unexpected("unknown member \"" + *key + "\" in " + std::string(where));
  }
  // Missing members are checked only after unknown ones, so an object with both faults reports the
  // unknown member.
  for (auto k : required) {
    if (!value.find(k)) return std::unexpected("missing member \"" + std::string(k) + "\" in " + std::string(where));
  }
  return {};
}

std::expected<std::string, std::string> text_member(const json::Value& object, std::string_view key,
                                                    std::string_view where) {
  const json::Value* v = object.find(key);
  // An absent member and one of the wrong type give the same message; after check_members has run,
  // required members are present, so here it is the type.
  if (!v || !v->is_string())
    return std::unexpected("member \"" + std::string(key) + "\" of " + std::string(where) + " must be a string");
  return v->as_string();
}

std::expected<const json::Array*, std::string> array_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_array()) return std::unexpected("member \"" + std::string(key) + "\" must be an array");
  // The pointer points into the parsed document and is valid only while parse_table's `doc` lives;
  // rows are copied out into the Table before it ends.
  return &v->as_array();
}

}  // namespace

std::string_view document() { return kDocument; }

std::expected<Table, std::string> parse_table(std::string_view text) {
  json::ParseOptions options;
  // Duplicates are refused while parsing, which is why check_members never has to count keys.
  options.reject_duplicate_members = true;
  auto doc = json::parse(text, options);
  if (!doc) return std::unexpected(doc.error().to_string());
  // The top level has no optional members, so any extra key is refused.
  if (auto ok = check_members(*doc, "the document",
                              {"format", "description", "interaction_command", "routes", "commands"}, {});
      !ok)
    return std::unexpected(ok.error());

  Table table;
  // The three text members are filled through pointers into the table, in this order; the first
  // one that is not a string ends the parse.
  for (auto [field, key] : {std::pair{&table.format, "format"}, std::pair{&table.description, "description"},
                            std::pair{&table.interaction_command, "interaction_command"}}) {
    auto text_value = text_member(*doc, key, "the document");
    if (!text_value) return std::unexpected(text_value.error());
    *field = std::move(*text_value);
  }

  auto routes = array_member(*doc, "routes");
  if (!routes) return std::unexpected(routes.error());
  for (const json::Value& row : **routes) {
    if (auto ok = check_members(row, "a route row", {"route", "channel"}, {}); !ok)
      return std::unexpected(ok.error());
    auto route = text_member(row, "route", "a route row");
    auto channel = text_member(row, "channel", "a route row");
    // Both members are read before either is checked, so when both are bad the route's error is
    // the one returned.
    if (!route) return std::unexpected(route.error());
    if (!channel) return std::unexpected(channel.error());
    table.routes.push_back(Route{std::move(*route), std::move(*channel)});
  }

  auto commands = array_member(*doc, "commands");
  if (!commands) return std::unexpected(commands.error());
  for (const json::Value& row : **commands) {
    if (auto ok = check_members(row, "a command row", {"command", "route"}, {"flag"}); !ok)
      return std::unexpected(ok.error());
    auto command_text = text_member(row, "command", "a command row");
    auto route = text_member(row, "route", "a command row");
    if (!command_text) return std::unexpected(command_text.error());
    if (!route) return std::unexpected(route.error());
    Command c{std::move(*command_text), std::move(*route), std::nullopt};
    // Only a row that has "flag" gets one; otherwise it stays empty, which command() treats as the
    // row without a flag.
    if (row.find("flag")) {
      auto flag = text_member(row, "flag", "a command row");
      if (!flag) return std::unexpected(flag.error());
      c.flag = std::move(*flag);
    }
    table.commands.push_back(std::move(c));
  }

  // The format is compared last, so a structural fault is reported even for a document of another
  // format.
  if (table.format != kFormat)
    return std::unexpected("format \"" + table.format + "\" is not \"" + std::string(kFormat) + "\"");
  return table;
}

const Table& table() {
  // A function-local static is initialised once, even when first calls race.
  static const Table parsed = [] {
    auto t = parse_table(kDocument);
    // stop never returns, so *t is read only after a successful parse.
    if (!t) stop("shared Core route table: " + t.error());
    return std::move(*t);
  }();
  return parsed;
}

std::optional<std::string_view> channel(std::string_view route) {
  for (const Route& r : table().routes) {
    // The match is on the whole text: "query/describe" gives "disclosure" although "query" alone
    // gives "query".
    if (r.route == route) return std::string_view(r.channel);
  }
  return std::nullopt;
}

std::string_view command(std::string_view command, std::optional<std::string_view> flag) {
  for (const Command& c : table().commands) {
    if (c.command != command) continue;
    // For "branch query mutate" with no flag the second row is skipped because it has one, giving
    // "mutation"; with "--explain" the first row fails for lacking a flag and the second gives
    // "mutation/explain".
    if (flag ? (c.flag && *c.flag == *flag) : !c.flag) return c.route;
  }
  // Reached only when no row matches; stop does not return, so no value is needed after it.
  stop(std::string("`").append(command).append("` has no route in the shared Core route table"));
}

}  // namespace velmora::core_routes
