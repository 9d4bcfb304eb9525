/*
 * Writes a successor connect journal into a new directory, built from a finished one. `revise`
 * first checks the new intent locally, then locks and reads the old journal. It refuses a change
 * of application or client kind, a version that does not rise, a different endpoint or target, a
 * changed branch identity, and an original operation that has not completed. It then loads the
 * installed Auth application, fills unset intent fields from it, and checks a signup switch
 * through the Auth doctor. Finally it rebuilds the bundle with the old bundle id and record ids
 * and writes a setup with a fresh operation and publication key.
 */
#include "branch/auth/connect/auth_connect_revision.hpp"

#include <charconv>

#include "branch/auth/connect/auth_connect_bundle.hpp"
#include "branch/auth/connect/auth_connect_intent.hpp"
#include "branch/auth/connect/auth_connect_journal.hpp"
#include "branch/auth/connect/auth_connect_prepare.hpp"
#include "branch/auth/connect/auth_connect_remote.hpp"
#include "cli/args.hpp"
#include "core/ids.hpp"
#include "net/cli_session.hpp"
#include "net/transport.hpp"

namespace velmora::auth_connect_revision {

namespace {

using auth_connect_intent::Intent;
using auth_connect_intent::invalid;
using auth_connect_remote::member_or_null;
using auth_connect_remote::request;
namespace journal_files = auth_connect_journal;

// Returned as "next" in `revise`'s output; its claim about preserved ids holds because `revise`
// copies the bundle id, the owner and the record ids.
constexpr const char* kNext =
    "Review the successor bundle, then connect plan/apply/status using the new directory. Bundle, "
    "record and composition ownership IDs are preserved.";

CliError version_malformed() {
  return invalid("Use a stable three-part numeric version, for example 1.0.1.");
}

// One leading '+' is stripped because from_chars does not accept a sign for unsigned types. An
// empty part, a second sign, a '-', trailing characters or a value above 64 bits all give nullopt.
// For example, "+7" gives 7, while "7a" and "" give nullopt.
std::optional<std::uint64_t> part(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Enabling signup is allowed only over a policy already qualified with signup off, and only
// once the Auth doctor reports the application ready.
Result<void> check_signup_switch(runtime::Runtime& rt, const Intent& successor, const Intent& predecessor,
                                 const json::Value& current, const std::string& applications_path) {
  // These are null when the current entry has no "application" or no "signup_enabled", which
  // counts as signup off.
  const json::Value app = member_or_null(current, "application");
  const json::Value on_now = member_or_null(app, "signup_enabled");
  // No check is needed unless the intent explicitly asks for signup on and the installed
  // application does not already have it on. An unset or false signup_enabled returns here.
  if (successor.signup_enabled != true || (on_now.is_bool() && on_now.as_bool())) return {};
  // The credential policy must equal the installed one, a given delivery binding must equal the
  // installed one, and the origin must be unchanged from the predecessor. So signup is only turned
  // on over a policy that was already applied with signup off.
  if (!(successor.credential_policy == member_or_null(app, "credential_policy")) ||
      (!successor.delivery_binding.is_null() &&
       !(successor.delivery_binding == member_or_null(app, "delivery_binding"))) ||
      successor.origin != predecessor.origin)
    return fail(invalid("Apply credential/delivery/origin changes with signup disabled first; qualify "
                        "that policy before enabling signup."));
  // require_delivery is true only when the policy is an object whose "email_verification" is
  // exactly the string "required"; any other shape sends false.
  const json::Value* verification = successor.credential_policy.is_object()
                                        ? successor.credential_policy.find("email_verification")
                                        : nullptr;
  json::Value body = json::Object{
      {"require_delivery", verification && verification->is_string() && verification->as_string() == "required"}};
  if (successor.origin) body.set("origin", *successor.origin);
  // This POST is the only non-GET request in the revise workflow, and it is sent only when signup
  // is being switched on.
  auto doctor = request(rt, http::Method::kPost,
                        applications_path + "/" + transport::path_segment(successor.application) + "/doctor",
                        {}, body);
  if (!doctor) return fail(std::move(doctor.error()));
  // A missing or non-string verdict counts as not ready, just like any value other than "ready".
  const json::Value* verdict = json::pointer(*doctor, "/data/branch_auth_doctor/exit/class");
  if (!verdict || !verdict->is_string() || verdict->as_string() != "ready")
    return fail(invalid("Auth doctor did not report readiness; enrollment remains unchanged."));
  return {};
}

// Linear scan of "/data/items" for the item whose "application.application_key" matches. The
// result points into `applications`, so it stays valid only while that value does. A missing or
// non-array list yields nullptr.
const json::Value* find_application(const json::Value& applications, std::string_view key) {
  const json::Value* items = json::pointer(applications, "/data/items");
  if (!items || !items->is_array()) return nullptr;
  for (const auto& item : items->as_array()) {
    const json::Value* app_key = json::pointer(item, "/application/application_key");
    if (app_key && app_key->is_string() && app_key->as_string() == key) return &item;
  }
  return nullptr;
}

}  // namespace

Result<Version> version(std::string_view text) {
  Version out{};
  std::size_t i = 0;
  while (true) {
    std::size_t dot = text.find('.');
    auto value = part(text.substr(0, dot));
    // Testing i == 3 before the store keeps `out[i++]` within the three elements.
    if (!value || i == 3) return fail(version_malformed());
    out[i++] = *value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (i != 3) return fail(version_malformed());
  return out;
}

// When the successor has no website records object, there is nothing to keep and the call
// succeeds.
Result<void> preserve_record_ids(json::Value& successor, const json::Value& predecessor) {
  json::Value* records = successor.find("bundle");
  if (records) records = records->find("datasets");
  if (records) records = records->find("website");
  if (records) records = records->find("records");
  if (!records || !records->is_object()) return {};
  for (auto& [key, record] : records->as_object()) {
    json::Value* values = record.find("values");
    if (!values) continue;
    // Each field present in the successor's record values is overwritten with the predecessor's
    // value under the same record key; fields the successor lacks stay absent.
    for (const char* field : {"id", "application_id"}) {
      json::Value* own = values->find(field);
      if (!own) continue;
      // The record key is escaped with pointer_token, so a key containing '/' or '~' still
      // resolves to the same record.
      const json::Value* kept = json::pointer(
          predecessor, "/bundle/datasets/website/records/" + json::pointer_token(key) + "/values/" + field);
      // Ids already copied for earlier records stay in the successor, but `revise` returns on this
      // failure before writing anything.
      if (!kept) return fail(invalid("Original owned record identity is missing; cannot reconstruct ownership."));
      *own = *kept;
    }
  }
  return {};
}

// The body and intent checks run before the old directory is locked or any request is made. A
// malformed successor therefore fails without touching the journal or the network.
Result<json::Value> revise(runtime::Runtime& rt, const auth_connect_args::ReviseArgs& args,
                           const input::StdinText& stdin_text) {
  const auto& old_dir = args.directory.directory;
  auto body = args::json_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  auto successor = auth_connect_intent::read(*body);
  if (!successor)
    return fail(invalid("Invalid successor connect intent.").with_detail("reason", successor.error()));
  if (auto ok = auth_connect_intent::validate(*successor); !ok) return fail(std::move(ok.error()));

  // The lock result is kept in `old_lock` until `revise` returns, while the old journal's files
  // are read and the successor is written.
  auto old_lock = journal_files::lock(old_dir);
  if (!old_lock) return fail(std::move(old_lock.error()));
  auto setup = journal_files::read(old_dir, "setup.json");
  if (!setup) return setup;
  // The schema must equal this exact text; a missing schema is null and is refused too.
  if (!(member_or_null(*setup, "schema") == json::Value("velmora.connect-app.v1")))
    return fail(invalid("Unsupported connect journal schema."));
  auto old_bundle = journal_files::read(old_dir, "bundle.json");
  if (!old_bundle) return old_bundle;
  auto old_intent_json = journal_files::read(old_dir, "intent.json");
  if (!old_intent_json) return old_intent_json;
  auto predecessor = auth_connect_intent::read(*old_intent_json);
  if (!predecessor) return fail(invalid("Original intent is invalid."));
  // Only the application key and client kind are pinned to the predecessor. Every other intent
  // field may change, subject to `check_signup_switch`.
  if (successor->application != predecessor->application || successor->kind != predecessor->kind)
    return fail(invalid("A successor retains the application key and client kind. Use a separate "
                        "reviewed setup for a different application."));
  auto new_version = version(args.version);
  if (!new_version) return fail(std::move(new_version.error()));
  auto old_version_text = journal_files::string(*old_bundle, "/bundle/version");
  if (!old_version_text) return fail(std::move(old_version_text.error()));
  auto old_version = version(*old_version_text);
  if (!old_version) return fail(std::move(old_version.error()));
  // std::array compares part by part. For example, 1.2.0 beats 1.1.9, while 1.0.1 against 1.0.1 is
  // refused as not newer.
  if (!(*new_version > *old_version))
    return fail(invalid("Use a newer stable three-part bundle version for a revised intent."));

  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  const json::Value* endpoint = setup->find("endpoint");
  // The stored target must equal the resolved target's JSON, and the stored endpoint must be a
  // string equal to the runtime base URL.
  if (!(member_or_null(*setup, "target") == target->to_json()) || !endpoint || !endpoint->is_string() ||
      endpoint->as_string() != rt.base_url)
    return fail(invalid("The original journal belongs to a different endpoint/target."));
  auto core = request(rt, http::Method::kGet, auth_connect_remote::branch_core_path(*target));
  if (!core) return core;
  // The branch head identity must match the one recorded at preparation, or both must be absent.
  if (!auth_connect_remote::same_identity(json::pointer(*core, "/data/head/identity"),
                                          setup->find("expected_identity")))
    return fail(invalid("The branch identity changed; this policy journal cannot be retargeted."));
  auto operation_id = journal_files::string(*setup, "/operation_id");
  if (!operation_id) return fail(std::move(operation_id.error()));
  auto operation = request(rt, http::Method::kGet,
                           auth_connect_remote::branch_core_path(*target) + "/operations/" +
                               transport::path_segment(*operation_id));
  if (!operation) return operation;
  const json::Value* state = json::pointer(*operation, "/data/operation/status");
  // Only the exact status "completed" passes; a missing status or any other state is refused.
  if (!state || !(*state == json::Value("completed")))
    return fail(invalid("Finish or reconcile the original composition operation before preparing its successor."));
  const std::string applications_path = transport::selected_instance_path(*target, "auth/applications");
  auto applications = request(rt, http::Method::kGet, applications_path);
  if (!applications) return applications;
  // `current` points into `applications`, which lives until `revise` returns.
  const json::Value* current = find_application(*applications, successor->application);
  if (!current) return fail(invalid("The original Auth application is missing; no replacement was created."));

  const json::Value installed_app = member_or_null(*current, "application");
  // Unset intent fields inherit the installed values. signup_enabled is inherited only when the
  // installed value is a bool. delivery_binding becomes null when the installed application has
  // none. This runs before `check_signup_switch`, so an inherited value never counts as a change.
  if (!successor->signup_enabled) {
    const json::Value signup = member_or_null(installed_app, "signup_enabled");
    if (signup.is_bool()) successor->signup_enabled = signup.as_bool();
  }
  if (successor->delivery_binding.is_null())
    successor->delivery_binding = member_or_null(installed_app, "delivery_binding");
  if (auto ok = check_signup_switch(rt, *successor, *predecessor, *current, applications_path); !ok)
    return fail(std::move(ok.error()));

  const json::Value* systems = json::pointer(*core, "/data/snapshot/composition/systems");
  if (!systems) return fail(invalid("Installed systems are missing from composition disclosure."));
  const json::Value* reused = setup->find("reused_application");
  // The installed application is passed to the bundle builder only when the old setup's
  // "reused_application" is exactly true.
  const bool reuse = reused && reused->is_bool() && reused->as_bool();
  auto owner = journal_files::string(*old_bundle, "/owner");
  if (!owner) return fail(std::move(owner.error()));
  auto bundle = auth_connect_bundle::build(*successor, *owner, *systems, reuse ? current : nullptr);
  if (!bundle) return bundle;
  json::Value* inner = bundle->find("bundle");
  const json::Value* old_id = json::pointer(*old_bundle, "/bundle/id");
  // A predecessor without a bundle id gives the successor a null id.
  inner->set("id", old_id ? *old_id : json::Value());
  // The version is stored as typed, so a leading '+' that `version` accepted stays in the bundle
  // text.
  inner->set("version", args.version);
  if (auto kept = preserve_record_ids(*bundle, *old_bundle); !kept) return fail(std::move(kept.error()));

  // The copy keeps the endpoint, target, expected identity and other setup fields. The new ids
  // give the successor its own operation, linked back through predecessor_operation_id.
  json::Value next_setup = *setup;
  next_setup.set("operation_id", new_uuid());
  next_setup.set("publication_key", new_uuid());
  next_setup.set("predecessor_operation_id", member_or_null(*setup, "operation_id"));
  json::Value* sdk = next_setup.find("sdk");
  if (!sdk || !sdk->is_object())
    return fail(invalid("The original journal's SDK settings are missing; prepare a new setup instead."));
  sdk->set("entry", successor->entry);

  // Used by `create` when the new directory cannot be made, turning the OS error code into a usage
  // error with its reason.
  auto directory_error = [](int error) {
    return invalid("Choose a new successor directory; original evidence must remain intact.")
        .with_detail("reason", journal_files::os_reason(error));
  };
  if (auto created = journal_files::create(
          args.next_directory,
          auth_connect_prepare::creation_files(next_setup, auth_connect_intent::to_json(*successor), *bundle, *core),
          directory_error);
      !created)
    return fail(std::move(created.error()));
  // No directory write happens on the predecessor; the only output is the new directory's text and
  // the next-step hint.
  return json::Value(json::Object{{"data", json::Object{{"directory", args.next_directory_text},
                                                        {"next", kNext},
                                                        {"remote_writes", false}}}});
}

}  // namespace velmora::auth_connect_revision
