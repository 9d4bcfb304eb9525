/*
 * Builds the `system` command tree: top-level compile and list plus draft, release, bundle and
 * native groups. Each leaf runs through `send<Args, Build, words...>`, which reads `Args` from the
 * matches, passes it with literal words (a path or an action) and, for builders that take it,
 * standard input to a `system_lifecycle` or `core_owner` builder, and hands the result to
 * `core_owner::run`. Groups typed alone render their help page after selecting any session and
 * report ids ending in ".help". Every leaf carries the owner options, read back by
 * `SystemOwnerArgs::from`.
 */
#include "system/system_args.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "system/system_lifecycle.hpp"

namespace velmora::system_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

using Output = Result<output::CommandOutput>;
namespace lifecycle = system_lifecycle;

// `system` or a group typed alone: its page, once a named session is resolved.
Output page(const args::Invocation& inv) {
  // A session that fails to resolve ends the command before any page is drawn.
  if (auto ok = core_owner::select_session(inv.rt); !ok) return fail(std::move(ok.error()));
  std::vector<std::string> topic;
  // The topic is the names along the matched path, so `system draft` typed alone draws the page
  // for {"system", "draft"}.
  for (const auto* m : inv.path) topic.push_back(m->name());
  return help::render_topic(topic);
}

// A word a leaf gives its request builder (a path or an action), spelled as a literal where
// the leaf is declared.
template <std::size_t N>
struct Word {
  char text[N];
  // N counts the literal's terminating NUL and all N chars are copied, so `text` is a C string;
  // being a literal type with a public array, Word can be a template argument, which lets a leaf
  // spell its words inline.
  constexpr Word(const char (&word)[N]) { std::copy_n(word, N, text); }
};

// The runner of a leaf: `Build` makes its request from the leaf's arguments, the words given
// here and, when it reads a body, standard input; the request then takes the road of every
// request below an owner's Core path.
template <class Args, auto Build, Word... kWords>
Output send(const args::Invocation& inv) {
  // The builder runs inside the lambda, so arguments are read and the request is built only when
  // `core_owner::run` calls it.
  return core_owner::run(inv.rt, [&] {
    // Chosen at compile time: a builder callable with the arguments and words alone gets no
    // standard input; otherwise standard input is passed last.
    if constexpr (requires { Build(Args::from(inv.matches), kWords.text...); })
      return Build(Args::from(inv.matches), kWords.text...);
    else
      return Build(Args::from(inv.matches), kWords.text..., inv.stdin_text);
  });
}

// A group typed alone is reported as "<group>.help"; with its verb, as the dotted path.
std::string group_id(const Matches& group, std::string_view id_so_far) {
  // With id_so_far "system.draft", `system draft save` reports "system.draft.save" and `system
  // draft` alone "system.draft.help".
  const Matches* verb = group.subcommand();
  return std::string(id_so_far) + '.' + (verb ? verb->name() : std::string("help"));
}

// ----- building the tree -----

void add_owner_options(Command& command) {
  // Default "project", so every owner-scoped leaf has a scope even when the option is omitted.
  command.arg(Arg::option("owner-scope", "OWNER_SCOPE")
                  .with_parser(ValueParser::choice({{"org", {}, false},
                                                    {"project", {}, false},
                                                    {"instance", {}, false},
                                                    {"publisher", {}, false}}))
                  .with_default("project"));
  command.arg(Arg::option("org", "ORG"));
  command.arg(Arg::option("project", "PROJECT"));
  command.arg(Arg::option("instance", "INSTANCE"));
  // Repeatable and collected as a list under the id "readable_releases".
  command.arg(Arg::option("readable-release", "READABLE_RELEASES")
                  .with_id("readable_releases")
                  .repeatable()
                  .with_help("Explicit cross-owner dependency fingerprint, authorized by the "
                             "platform. Repeat as needed"));
}

Command owner_command(std::string name) {
  Command c(std::move(name));
  add_owner_options(c);
  return c;
}

Command owner_body_command(std::string name) {
  Command c = owner_command(std::move(name));
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command draft_id_command(std::string name) {
  Command c(std::move(name));
  c.arg(Arg::positional("DRAFT_ID").is_required());
  add_owner_options(c);
  return c;
}

Command draft_revision_command(std::string name) {
  Command c = draft_id_command(std::move(name));
  // Required and parsed as an unsigned 64-bit number, so `DraftRevisionArgs::from` finds a value
  // for it.
  c.arg(Arg::option("revision", "REVISION").is_required().with_parser(ValueParser::u64()));
  return c;
}

Command release_id_command(std::string name) {
  Command c(std::move(name));
  c.arg(Arg::positional("FINGERPRINT").is_required());
  add_owner_options(c);
  return c;
}

Command native_release_command(std::string name, std::string about) {
  Command c(std::move(name));
  c.with_about(std::move(about));
  c.arg(Arg::positional("REGISTRATION").is_required());
  c.arg(Arg::positional("FINGERPRINT").is_required());
  // Read back through the id "implementation_revision".
  c.arg(Arg::option("implementation-revision", "IMPLEMENTATION_REVISION").is_required());
  add_owner_options(c);
  return c;
}

Command draft_command() {
  Command draft("draft");
  draft.with_id_fn(group_id).runs(page);
  // Create posts a body to the "drafts" word, the same builder bundle compile, verify and publish
  // use with other words.
  draft.subcommand(owner_body_command("create")
                       .with_about("Body: system_id, intended_version, and package {entrypoint,files}")
                       .runs(send<OwnerBodyArgs, lifecycle::body_request, "drafts">));
  // Listing drafts uses the generic owner request, like top-level `system list` with "releases".
  draft.subcommand(
      owner_command("list").runs(send<SystemOwnerArgs, core_owner::owner_request, "drafts">));
  draft.subcommand(draft_id_command("show").runs(send<DraftIdArgs, lifecycle::draft_show>));
  Command save = draft_revision_command("save");
  save.with_about("Replace the complete package at an exact draft revision");
  // Save is the only draft verb that takes a body, added after the revision option.
  args::JsonBodyArgs::add_to(save);
  draft.subcommand(std::move(save).runs(send<DraftSaveArgs, lifecycle::draft_save>));
  // Verify and abandon share `revision_request` and differ only in the action word.
  draft.subcommand(draft_revision_command("verify").runs(
      send<DraftRevisionArgs, lifecycle::revision_request, "verify">));
  Command publish = draft_revision_command("publish");
  // Optional; without it the distribution is left to `draft_publish`.
  publish.arg(Arg::option("distribution", "DISTRIBUTION")
                  .with_parser(ValueParser::choice({{"owner", {}, false}, {"public", {}, false}}))
                  .with_help("Immutable source distribution. Public distribution requires "
                             "Velmora publisher authority"));
  draft.subcommand(std::move(publish).runs(send<DraftPublishArgs, lifecycle::draft_publish>));
  draft.subcommand(draft_revision_command("abandon").runs(
      send<DraftRevisionArgs, lifecycle::revision_request, "abandon">));
  return draft;
}

Command release_command() {
  Command release("release");
  release.with_id_fn(group_id).runs(page);
  Command list = owner_command("list");
  // Only the release list pages, by an opaque cursor.
  list.arg(Arg::option("cursor", "CURSOR")
               .with_help("Opaque next_cursor returned by a protected publisher release page"));
  release.subcommand(std::move(list).runs(send<ReleaseListArgs, lifecycle::release_list>));
  // `release_show` serves both release show (word "releases") and bundle show (word "bundles").
  release.subcommand(
      release_id_command("show").runs(send<ReleaseIdArgs, lifecycle::release_show, "releases">));
  Command successor = release_id_command("successor");
  successor.arg(Arg::option("version", "VERSION").is_required());
  release.subcommand(std::move(successor).runs(send<SuccessorArgs, lifecycle::release_successor>));
  Command withdraw = release_id_command("withdraw");
  withdraw.with_about(
      "Withdraw a published release so it is never again selected, installed or upgraded "
      "through");
  // Required, so every withdrawal carries a reason.
  withdraw.arg(Arg::option("reason", "REASON")
                   .is_required()
                   .with_help("Why the release must not be used, as later readers will see it"));
  release.subcommand(std::move(withdraw).runs(send<WithdrawArgs, lifecycle::release_withdraw>));
  return release;
}

Command bundle_command() {
  Command bundle("bundle");
  bundle.with_id_fn(group_id).runs(page);
  // The three bundle verbs share one builder; their words are paths with a slash,
  // "bundles/compile" and so on.
  bundle.subcommand(owner_body_command("compile").runs(
      send<OwnerBodyArgs, lifecycle::body_request, "bundles/compile">));
  bundle.subcommand(owner_body_command("verify").runs(
      send<OwnerBodyArgs, lifecycle::body_request, "bundles/verify">));
  bundle.subcommand(owner_body_command("publish").runs(
      send<OwnerBodyArgs, lifecycle::body_request, "bundles/publish">));
  bundle.subcommand(
      release_id_command("show").runs(send<ReleaseIdArgs, lifecycle::release_show, "bundles">));
  return bundle;
}

Command native_command() {
  Command native("native");
  native.with_id_fn(group_id).runs(page);
  native.with_about("Inspect deployed implementations and explicitly qualify an authored release");
  // list and authority share `publisher_request`, differing only in the word they pass.
  native.subcommand(
      owner_command("list")
          .with_about("Read deployed registration/revision/host contracts; creates no release or "
                      "qualification")
          .runs(send<SystemOwnerArgs, lifecycle::publisher_request, "native-implementations">));
  native.subcommand(
      owner_command("authority")
          .with_about("Inspect current publisher and separate native attachment grants")
          .runs(send<SystemOwnerArgs, lifecycle::publisher_request, "authority">));
  // Eligibility and qualify share one argument shape: registration, fingerprint, implementation
  // revision and owner options.
  native.subcommand(
      native_release_command(
          "eligibility", "Read eligibility for one exact release and deployed implementation revision")
          .runs(send<NativeReleaseArgs, lifecycle::native_eligibility>));
  native.subcommand(
      native_release_command(
          "qualify", "Authorize and verify attachment; installation and caller IAM remain separate")
          .runs(send<NativeReleaseArgs, lifecycle::native_qualify>));
  return native;
}

}  // namespace

// ----- reading back -----

SystemOwnerArgs SystemOwnerArgs::from(const Matches& m) {
  // The "project" fallback repeats the option's default for a result that lacks it.
  return {m.value("owner_scope").value_or("project"), m.value("org"), m.value("project"),
          m.value("instance"), m.values("readable_releases")};
}

OwnerBodyArgs OwnerBodyArgs::from(const Matches& m) {
  return {SystemOwnerArgs::from(m), args::JsonBodyArgs::from(m)};
}

DraftIdArgs DraftIdArgs::from(const Matches& m) {
  return {required_value(m, "draft_id"), SystemOwnerArgs::from(m)};
}

DraftRevisionArgs DraftRevisionArgs::from(const Matches& m) {
  // The 0 fallback is not reached for declared revision options, which the parser requires.
  return {DraftIdArgs::from(m), m.value_u64("revision").value_or(0)};
}

DraftSaveArgs DraftSaveArgs::from(const Matches& m) {
  return {DraftRevisionArgs::from(m), args::JsonBodyArgs::from(m)};
}

DraftPublishArgs DraftPublishArgs::from(const Matches& m) {
  return {DraftRevisionArgs::from(m), m.value("distribution")};
}

ReleaseIdArgs ReleaseIdArgs::from(const Matches& m) {
  return {required_value(m, "fingerprint"), SystemOwnerArgs::from(m)};
}

SuccessorArgs SuccessorArgs::from(const Matches& m) {
  return {ReleaseIdArgs::from(m), required_value(m, "version")};
}

WithdrawArgs WithdrawArgs::from(const Matches& m) {
  return {ReleaseIdArgs::from(m), required_value(m, "reason")};
}

ReleaseListArgs ReleaseListArgs::from(const Matches& m) {
  return {SystemOwnerArgs::from(m), m.value("cursor")};
}

NativeReleaseArgs NativeReleaseArgs::from(const Matches& m) {
  return {required_value(m, "registration"), required_value(m, "fingerprint"),
          required_value(m, "implementation_revision"), SystemOwnerArgs::from(m)};
}

args::Command command() {
  Command system("system");
  // Unlike the groups, the root declares no id function.
  system.runs(page);
  // Top-level compile sends the word "compile", distinct from bundle compile's "bundles/compile".
  system.subcommand(owner_body_command("compile")
                        .with_about("Compile a SourcePackage without publishing it")
                        .runs(send<OwnerBodyArgs, lifecycle::body_request, "compile">));
  system.subcommand(owner_command("list")
                        .with_about("List immutable release references in an owner scope")
                        .runs(send<SystemOwnerArgs, core_owner::owner_request, "releases">));
  system.subcommand(draft_command());
  system.subcommand(release_command());
  system.subcommand(bundle_command());
  system.subcommand(native_command());
  return system;
}

}  // namespace velmora::system_args
