/*
 * Turns a connect intent into a new journal. It validates the intent, requires an explicit branch
 * session, reads the branch's Core composition, Auth applications and Auth contract, builds the
 * bundle, and derives the SDK settings and a setup with freshly minted ids. Every read and check
 * comes before the journal is created, so any failure leaves no directory behind. creation_files
 * serialises the six files, turning each object into a generic map first.
 */
#include "branch/auth/connect/auth_connect_prepare.hpp"

#include "branch/auth/connect/auth_connect_bundle.hpp"
#include "branch/auth/connect/auth_connect_intent.hpp"
#include "branch/auth/connect/auth_connect_journal.hpp"
#include "branch/auth/connect/auth_connect_remote.hpp"
#include "cli/args.hpp"
#include "core/ids.hpp"
#include "net/cli_session.hpp"
#include "net/transport.hpp"

namespace velmora::auth_connect_prepare {

namespace {

using auth_connect_intent::invalid;
using auth_connect_intent::OriginCheck;

constexpr const char* kNext =
    "Review intent.json and bundle.json, then run branch auth connect plan --directory "
    "<directory>. New applications start with signup disabled; no credential or account was "
    "created.";

// The first listed application whose key is the intent's, or null.
const json::Value* find_application(const json::Value& items, std::string_view key) {
  // Returns the whole list item, not its inner "application" object. Items that are not objects,
  // or whose application_key is absent or not text, are skipped.
  for (const auto& item : items.as_array()) {
    const json::Value* app = item.is_object() ? item.find("application") : nullptr;
    const json::Value* app_key = app && app->is_object() ? app->find("application_key") : nullptr;
    if (app_key && app_key->is_string() && app_key->as_string() == key) return &item;
  }
  return nullptr;
}

// The public Core origin the SDK talks to: the contract's, else the base URL; it must be an
// exact https origin, or http on loopback.
Result<std::string> core_origin(const json::Value& contract, const std::string& base_url) {
  const json::Value* disclosed = json::pointer(contract, "/data/branch_auth_contract/sdk/core_origin");
  // A disclosed origin that is missing or is not text falls back to the base URL.
  std::string origin = disclosed && disclosed->is_string() ? disclosed->as_string() : base_url;
  // Only kExact succeeds. An origin that parses but is not exact falls through to the general
  // message after the switch.
  switch (auth_connect_intent::check_origin(origin)) {
    case OriginCheck::kExact: return origin;
    case OriginCheck::kUnparsable:
      return fail(invalid("Auth disclosure returned an invalid public Core origin."));
    case OriginCheck::kNotExact: break;
  }
  return fail(invalid("Public Core origin must be exact HTTPS or local loopback HTTP, without credentials."));
}

}  // namespace

json::Value source_package(const json::Value& bundle) {
  return json::Object{{"entrypoint", "bundle.json"},
                      {"files", json::Object{{"bundle.json", json::write_pretty(bundle)}}}};
}

std::vector<auth_connect_journal::NewFile> creation_files(const json::Value& setup, const json::Value& intent,
                                                          const json::Value& bundle,
                                                          const json::Value& composition) {
  using auth_connect_journal::as_map;
  // The source package holds the bundle's text: the very bytes of "bundle.json".
  const json::Value bundle_map = as_map(bundle);
  // This order is the order in which create writes the files. client.ts reads the setup's "sdk",
  // which has to be present; prepare sets it unconditionally.
  return {{"setup.json", json::write_pretty(as_map(setup))},
          {"intent.json", json::write_pretty(as_map(intent))},
          {"bundle.json", json::write_pretty(bundle_map)},
          {"source.package.json", json::write_pretty(source_package(bundle_map))},
          {"inspected-composition.json", json::write_pretty(as_map(composition))},
          {"client.ts", auth_connect_journal::client_module(*setup.find("sdk"))}};
}

Result<json::Value> prepare(runtime::Runtime& rt, const auth_connect_args::PrepareArgs& args,
                            const input::StdinText& stdin_text) {
  auto body = args::json_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  auto intent = auth_connect_intent::read(*body);
  // The reader's own message is attached as the "reason" detail.
  if (!intent)
    return fail(invalid("Invalid connect intent; see help connect-app.").with_detail("reason", intent.error()));
  if (auto ok = auth_connect_intent::validate(*intent); !ok) return fail(std::move(ok.error()));
  if (intent->signup_enabled == true)
    return fail(invalid("Prepare starts with enrollment disabled. Apply configuration, run doctor, "
                        "then use connect revise to enable signup deliberately."));
  if (!rt.session) return fail(invalid("Pass an explicit task --session."));

  auto session = cli_session::session_show(rt, *rt.session);
  if (!session) return fail(std::move(session.error()));
  auto project_id = auth_connect_journal::string(*session, "/cli_session/target/project_id");
  if (!project_id) return fail(std::move(project_id.error()));
  // The project id must parse as a UUID before it becomes the owner text "project:" + id.
  if (!ids::parse_uuid(*project_id)) return fail(invalid("Selected session lacks a valid project identity."));
  const std::string owner = "project:" + *project_id;
  auto target = rt.selected_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->branch) return fail(invalid("An exact branch task session is required."));

  auto core = auth_connect_remote::request(rt, http::Method::kGet,
                                           auth_connect_remote::branch_core_path(*target));
  if (!core) return fail(std::move(core.error()));
  auto applications = auth_connect_remote::request(
      rt, http::Method::kGet, transport::selected_instance_path(*target, "auth/applications"));
  if (!applications) return fail(std::move(applications.error()));
  const json::Value* items = json::pointer(*applications, "/data/items");
  if (!items || !items->is_array())
    return fail(invalid("Auth setup response lacks its authoritative application list."));
  // The first application with the intent's key, or null, is handed to the bundle builder and
  // recorded as reused_application.
  const json::Value* existing = find_application(*items, intent->application);
  const json::Value* systems = json::pointer(*core, "/data/snapshot/composition/systems");
  if (!systems) return fail(invalid("Composition response lacks exact installed systems."));
  auto bundle = auth_connect_bundle::build(*intent, owner, *systems, existing);
  if (!bundle) return fail(std::move(bundle.error()));

  auto contract = auth_connect_remote::request(
      rt, http::Method::kGet, transport::selected_instance_path(*target, "auth/contract"));
  if (!contract) return fail(std::move(contract.error()));
  auto origin = core_origin(*contract, rt.base_url);
  if (!origin) return fail(std::move(origin.error()));
  const json::Value* identity = json::pointer(*core, "/data/head/identity");
  if (!identity || !identity->is_object())
    return fail(invalid("Composition response lacks exact branch identity."));

  // The target as a generic map, like every object of the journal: keys in byte order.
  const json::Value target_json = auth_connect_journal::as_map(target->to_json());
  // The SDK settings go both into the setup and into the reply. The setup takes a copy, so `sdk`
  // stays usable for the reply after the setup is moved into the files.
  json::Value sdk = json::Object{{"application", intent->application}, {"coreOrigin", *origin},
                                 {"endpoint", rt.base_url},            {"entry", intent->entry},
                                 {"expectedIdentity", *identity},      {"target", target_json}};
  json::Object setup{{"schema", "velmora.connect-app.v1"}, {"endpoint", rt.base_url},
                     {"target", target_json},            {"expected_identity", *identity}};
  // Four fresh ids are minted per journal. They are written once into setup.json, so later steps
  // that read that setup reuse the same operation id, owners and publication key.
  for (const char* minted : {"operation_id", "composition_owner", "bundle_application", "publication_key"})
    setup[minted] = new_uuid();
  setup["reused_application"] = existing != nullptr;
  setup["sdk"] = sdk;

  // create uses this for a directory that exists or cannot be made, with the system's text for the
  // errno as the reason.
  auto directory_error = [](int error) {
    return invalid("Choose a new setup directory under an existing parent; retain old journals for recovery.")
        .with_detail("reason", auth_connect_journal::os_reason(error));
  };
  // Creation comes last, after every remote read has succeeded. The directory then appears with
  // all six files or not at all.
  if (auto created = auth_connect_journal::create(
          args.directory.directory,
          creation_files(json::Value(std::move(setup)), auth_connect_intent::to_json(*intent), *bundle, *core),
          directory_error);
      !created)
    return fail(std::move(created.error()));

  // The reply repeats the intent's permissions and principal (null when there is none) and states
  // that nothing was written remotely.
  json::Array permissions;
  for (const auto& p : intent->permissions) permissions.push_back(auth_connect_intent::to_json(p));
  return json::Value(json::Object{
      {"data", json::Object{{"directory", args.directory.directory_text},
                            {"next", kNext},
                            {"permissions", json::Value(std::move(permissions))},
                            {"principal", intent->principal ? auth_connect_intent::to_json(*intent->principal)
                                                            : json::Value()},
                            {"remote_writes", false},
                            {"reused_application", existing != nullptr},
                            {"sdk", std::move(sdk)}}}});
}

}  // namespace velmora::auth_connect_prepare
