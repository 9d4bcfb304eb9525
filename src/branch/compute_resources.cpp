/*
 * Parses and sends the `branch compute resources` commands: `show` reads the selected branch's
 * compute/resources path, and `set` PUTs a partial allocation to it. Memory text is parsed by
 * parse_memory twice. The option's custom parser does it first, rejecting bad text at parse time.
 * SetArgs::from does it again and dereferences the result, relying on that earlier acceptance.
 * set_body requires a non-blank reason and at least one setting, and send requires the session to
 * name a branch.
 */
#include "branch/compute_resources.hpp"

#include <array>
#include <limits>
#include <utility>

#include "cli/invocation.hpp"
#include "core/keys.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/transport.hpp"

namespace velmora::compute_resources {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

constexpr const char* kMemoryFormReason =
    "Use positive integer bytes, MiB or GiB (for example 6GiB or 6144MiB)";
constexpr const char* kMemoryRangeReason =
    "Memory must be positive and fit in a signed 64-bit byte count";

struct Unit {
  std::string_view suffix;
  std::uint64_t multiplier;
};
// Longest first: "B" ends the other two as well.
constexpr std::array<Unit, 3> kUnits = {{{"GiB", 1ULL << 30}, {"MiB", 1ULL << 20}, {"B", 1}}};

// Follows the custom-parser convention: the reason text on rejection, nullopt on acceptance.
std::optional<std::string> memory_check(std::string_view text) {
  auto parsed = parse_memory(text);
  if (!parsed) return std::move(parsed.error());
  return std::nullopt;
}

// Each CPU option is an unsigned value bounded from 1 to max, so zero is rejected at parse time.
Arg millicores(std::string name, std::string value_name, std::uint64_t max, std::string help) {
  return Arg::option(std::move(name), std::move(value_name))
      .with_parser(ValueParser::unsigned_range(1, max))
      .with_help(std::move(help));
}

Result<output::CommandOutput> resources_help(const args::Invocation&) {
  return help::render_topic({"branch", "compute", "resources"});
}

CliError usage(std::string code, std::string message) {
  return CliError(std::move(code), std::move(message), 400, ExitKind::kUsage);
}

}  // namespace

// At most one suffix is stripped. "6GiB" gives digits "6" times 2^30, and "6144MiB" gives 6144
// times 2^20; both are 6442450944 bytes. Text with no suffix is a plain byte count. Lower-case
// units, signs, spaces and decimals fail the digit check with the form reason.
std::expected<std::int64_t, std::string> parse_memory(std::string_view text) {
  std::uint64_t multiplier = 1;
  std::string_view digits = text;
  for (const auto& unit : kUnits) {
    if (text.ends_with(unit.suffix)) {
      multiplier = unit.multiplier;
      digits = text.substr(0, text.size() - unit.suffix.size());
      break;
    }
  }
  // A unit with no number, such as "GiB", is rejected here as badly formed.
  if (digits.empty()) return std::unexpected(kMemoryFormReason);
  for (char c : digits)
    if (c < '0' || c > '9') return std::unexpected(kMemoryFormReason);

  std::uint64_t value = 0;
  for (char c : digits) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying that value * 10 + digit still fits in uint64, so overlong digit
    // strings report the range reason instead of wrapping.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return std::unexpected(kMemoryRangeReason);
    value = value * 10 + digit;
  }
  constexpr auto kMaxBytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Zero is rejected, and the product must fit in int64. With GiB, 8589934591GiB is the largest
  // accepted value and 8589934592GiB fails.
  if (value == 0 || value > kMaxBytes / multiplier) return std::unexpected(kMemoryRangeReason);
  return static_cast<std::int64_t>(value * multiplier);
}

SetArgs SetArgs::from(const Matches& m) {
  SetArgs a;
  // This relies on the option's parser having already accepted the same text.
  if (auto memory = m.value("memory")) a.memory = *parse_memory(*memory);
  a.cpu_reservation = m.value_u32("cpu_reservation");
  a.cpu_limit = m.value_u32("cpu_limit");
  a.cpu_weight = m.value_u32("cpu_weight");
  a.reason = args::required_value(m, "reason");
  a.idempotency_key = args::required_value(m, "idempotency_key");  // canonical once parsed
  return a;
}

// The tree is compute → resources → {show, set}; typing either `compute` or `resources` alone
// renders the same help topic.
args::Command command() {
  Command set("set");
  set.arg(Arg::option("memory", "MEMORY")
              .with_parser(ValueParser::custom(memory_check))
              .with_help("Memory ceiling in bytes or integer binary units, for example 6GiB or "
                         "6144MiB"));
  set.arg(millicores("cpu-reservation", "CPU_RESERVATION", 64000,
                     "Admission reservation in millicores (500 = half a CPU); not dedicated cores"));
  set.arg(millicores("cpu-limit", "CPU_LIMIT", 64000, "Burst ceiling in millicores (2000 = two CPUs)"));
  set.arg(millicores("cpu-weight", "CPU_WEIGHT", 10000,
                     "Relative CPU scheduling weight under contention, from 1 to 10000"));
  set.arg(Arg::option("reason", "REASON")
              .is_required()
              .with_help("Audit reason for this platform-operated allocation change"));
  set.arg(Arg::option("idempotency-key", "IDEMPOTENCY_KEY")
              .is_required()
              .with_parser(ValueParser::uuid())
              .with_help("Stable UUID: reuse it with the same settings after a lost response"));

  set.runs(args::run_step<SetArgs, compute_resources::set>);

  Command resources("resources");
  resources.subcommand(
      Command("show").runs([](const args::Invocation& inv) { return show(inv.rt); }));
  resources.subcommand(std::move(set));
  resources.runs(resources_help);
  Command compute("compute");
  compute.subcommand(std::move(resources));
  compute.runs(resources_help);
  return compute;
}

Result<json::Value> set_body(const SetArgs& args) {
  // A reason made only of whitespace is refused, but the reason is sent untrimmed.
  if (keys::trim(args.reason).empty())
    return fail(usage("reason_required", "Provide a non-empty audit reason"));
  json::Object body{{"idempotency_key", args.idempotency_key}, {"reason", args.reason}};
  if (args.memory) body.emplace("memory_limit_bytes", *args.memory);
  if (args.cpu_reservation) body.emplace("cpu_reservation_millicores", *args.cpu_reservation);
  if (args.cpu_limit) body.emplace("cpu_limit_millicores", *args.cpu_limit);
  if (args.cpu_weight) body.emplace("cpu_weight", *args.cpu_weight);
  // A size of two means only idempotency_key and reason are present, that is, no setting was
  // given.
  if (body.size() == 2)
    return fail(usage("allocation_required",
                      "Provide --memory, --cpu-reservation, --cpu-limit or --cpu-weight; omitted "
                      "settings are preserved"));
  return json::Value(std::move(body));
}

namespace {

// The allocation of the session's branch: read, or changed with the body given.
Result<output::CommandOutput> send(runtime::Runtime& rt, platform_request::PlatformRequest request) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  // The session target may lack a branch; in that case no request is sent.
  if (!target->branch)
    return fail(usage("branch_required", "Select the exact branch in a dedicated CLI session"));
  // Whatever path the caller set is overwritten, so show and set always hit the same resource.
  request.path = transport::selected_instance_path(*target, "compute/resources");
  return platform_request::execute(rt, request);
}

}  // namespace

Result<output::CommandOutput> show(runtime::Runtime& rt) { return send(rt, {}); }

Result<output::CommandOutput> set(runtime::Runtime& rt, const SetArgs& args) {
  // A missing reason or setting fails here, before the session is resolved.
  auto body = set_body(args);
  if (!body) return fail(std::move(body.error()));
  platform_request::PlatformRequest request;
  request.method = http::Method::kPut;
  request.body = std::move(*body);
  return send(rt, std::move(request));
}

}  // namespace velmora::compute_resources
