#include "tenancy/database_storage_args.hpp"

#include <array>
#include <utility>

#include "cli/invocation.hpp"
#include "tenancy/resource_group.hpp"
#include "tenancy/database_storage.hpp"

namespace velmora::database_storage_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

constexpr std::array<std::pair<std::string_view, StorageSub>, 12> kSubs = {{
    {"show", StorageSub::kShow},
    {"recovery", StorageSub::kRecovery},
    {"lifecycle", StorageSub::kLifecycle},
    {"lifecycle-policy", StorageSub::kLifecyclePolicy},
    {"retention", StorageSub::kRetention},
    {"refresh", StorageSub::kRefresh},
    {"policy-preview", StorageSub::kPolicyPreview},
    {"policy", StorageSub::kPolicy},
    {"cleanup", StorageSub::kCleanup},
    {"restore", StorageSub::kRestore},
    {"operation", StorageSub::kOperation},
    {"release-snapshot", StorageSub::kReleaseSnapshot},
}};

// The shape of each sub-command's arguments.
enum class Shape : std::uint8_t { kNone, kBody, kId, kBodyId };

Shape shape_of(StorageSub sub) {
  switch (sub) {
    case StorageSub::kShow:
    case StorageSub::kRecovery:
    case StorageSub::kLifecycle: return Shape::kNone;
    case StorageSub::kOperation: return Shape::kId;
    case StorageSub::kRetention:
    case StorageSub::kReleaseSnapshot: return Shape::kBodyId;
    default: return Shape::kBody;
  }
}

Command sub_command(std::string_view word, StorageSub sub) {
  Command c{std::string(word)};
  Shape shape = shape_of(sub);
  if (shape == Shape::kId || shape == Shape::kBodyId)
    c.arg(Arg::positional("ID").with_parser(ValueParser::uuid()).is_required());
  if (shape == Shape::kBody || shape == Shape::kBodyId) args::JsonBodyArgs::add_to(c);
  return c;
}

// One runner on the group word serves the bare group and every sub-command below it.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return database_storage::execute(inv.rt, StorageArgs::from(inv.matches), inv.stdin_text);
}

}  // namespace

std::string_view StorageCommand::name() const { return kSubs[static_cast<std::size_t>(sub)].first; }

StorageArgs StorageArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  auto kind = sub ? resource_group::sub_of(kSubs, sub->name()) : std::nullopt;
  if (!kind) return {};
  StorageCommand c;
  c.sub = *kind;
  if (auto id = args::declared_value(*sub, "id")) c.id = *id;
  if (sub->declared("body_json")) c.body = args::JsonBodyArgs::from(*sub);
  return {std::move(c)};
}

args::Command command() {
  Command storage("storage");
  for (auto [word, kind] : kSubs) storage.subcommand(sub_command(word, kind));
  storage.runs(run);
  return storage.with_id_fn(resource_group::id_with_underscores);
}

}  // namespace velmora::database_storage_args
