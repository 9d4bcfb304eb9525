/*
 * Runs the remote half of an existing journal. Each remote step first looks for its own saved file
 * and sends nothing when it is there, so a re-run after a crash or a timeout takes the same path
 * and reuses the earlier answers. Request bodies are saved before sending and answers after
 * arrival, and because journal files are write-once, they fix what was asked.
 */
#include "branch/auth/connect/auth_connect_plan.hpp"

#include "branch/auth/connect/auth_connect_intent.hpp"
#include "branch/auth/connect/auth_connect_journal.hpp"
#include "branch/auth/connect/auth_connect_remote.hpp"
#include "net/answer_member.hpp"
#include "net/core_owner.hpp"
#include "net/transport.hpp"

namespace velmora::auth_connect_plan {

namespace {

using auth_connect_intent::invalid;
using auth_connect_remote::member_or_null;
using auth_connect_remote::request;
namespace journal_files = auth_connect_journal;

// These are the "next" hints returned with each step. A re-run of plan keeps the operation
// identity because operation_id comes from the setup and the plan request is reused from the
// journal.
constexpr const char* kPlanNext =
    "Review every plan effect and required acknowledgement. Only then use connect apply --confirm "
    "<exact fingerprint>. If still planning, rerun connect plan with this directory; the "
    "operation identity is retained.";
constexpr const char* kApplyNext =
    "Run connect status with this directory; do not create another operation after a timeout.";
constexpr const char* kStatusNext =
    "Review status; run Auth doctor, then qualify login/restore, one intended domain operation and "
    "one deliberate denial. No automatic retry or policy change was performed.";

// A header value holds visible ASCII and blanks only.
bool valid_header_value(std::string_view text) {
  // A byte below 0x20 (tab and line feed included) or DEL makes the text unfit for a header value.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The answer saved under `name`, or the request sent now and its answer saved once `required`
// holds a text in it.
Result<json::Value> saved_or_sent(runtime::Runtime& rt, const std::filesystem::path& dir,
                                  const char* name, const char* required, const std::string& path,
                                  const http::HeaderMap& headers, const json::Value& body) {
  // A saved answer is returned as it stands, with no `required` check and no new request, so
  // re-running a step that already succeeded sends nothing.
  if (journal_files::exists(dir, name)) return journal_files::read(dir, name);
  auto answer = request(rt, http::Method::kPost, path, headers, body);
  if (!answer) return answer;
  // The answer is checked before it is saved. An answer without the required text is refused and
  // left unsaved, so the next run asks again instead of being stuck with a file that can never be
  // replaced.
  if (auto text = journal_files::string(*answer, required); !text) return fail(std::move(text.error()));
  if (auto saved = journal_files::save(dir, name, *answer); !saved) return fail(std::move(saved.error()));
  return answer;
}

// Builds the publish body from the verification answer: its attempt id plus the source and bundle
// fingerprints it reports, each required to be non-empty text. The setup's publication_key is
// added as idempotency_key.
Result<json::Value> publication_request(const json::Value& verification, const json::Value& setup) {
  json::Object out;
  for (const auto& [key, pointer] : {std::pair{"attempt_id", "/data/receipt/attempt_id"},
                                     {"expected_source", "/data/bundle/source_fingerprint"},
                                     {"expected_bundle", "/data/bundle/fingerprint"}}) {
    auto text = journal_files::string(verification, pointer);
    if (!text) return fail(std::move(text.error()));
    out[key] = std::move(*text);
    // The key comes from the setup rather than from the answer, so a journal publishes with the
    // same key on every run.
    if (std::string_view(key) == "attempt_id") out["idempotency_key"] = member_or_null(setup, "publication_key");
  }
  return json::Value(std::move(out));
}

// The composition plan request, built once from a fresh look at the branch.
Result<json::Value> plan_request(runtime::Runtime& rt, const Journal& journal, const json::Value& bundle,
                                 const json::Value& publication) {
  // This fresh read of the branch fixes the head seen now. A changed identity stops the step here,
  // before any plan request is saved.
  auto fresh = request(rt, http::Method::kGet, journal.core_path);
  if (!fresh) return fresh;
  if (!auth_connect_remote::same_identity(json::pointer(*fresh, "/data/head/identity"),
                                          journal.setup.find("expected_identity")))
    return fail(invalid("Branch identity changed during verification; do not apply this setup."));
  auto fingerprint = journal_files::string(publication, "/data/bundle/fingerprint");
  if (!fingerprint) return fail(std::move(fingerprint.error()));
  const json::Value* head = json::pointer(*fresh, "/data/head");
  const json::Value* datasets = json::pointer(bundle, "/verification/datasets");
  json::Value bundle_entry = json::Object{{"application_id", member_or_null(journal.setup, "bundle_application")},
                                          {"datasets", datasets ? *datasets : json::Value()},
                                          {"fingerprint", std::move(*fingerprint)},
                                          {"inputs", json::Value::object()}};
  return json::Value(json::Object{
      {"application_id", member_or_null(journal.setup, "composition_owner")},
      {"bundles", json::Array{std::move(bundle_entry)}},
      {"composition", json::Object{{"systems", json::Value::object()}}},
      {"configuration", json::Value::object()},
      {"expected_head", head ? *head : json::Value()},
      {"operation_id", member_or_null(journal.setup, "operation_id")},
      {"scope", json::Object{{"kind", "patch"}}},
  });
}

std::string operation_path(const Journal& journal, const std::string& operation_id) {
  return journal.core_path + "/operations/" + transport::path_segment(operation_id);
}

}  // namespace

// A member contributes its "release" when it is an object and null otherwise, in the order
// members() yields. Example: {"a": {"release": "r1"}, "b": 5} gives the compact text of ["r1",
// null].
std::string readable_releases(const json::Value& requirements) {
  json::Array releases;
  for (const auto& [key, requirement] : requirements.members())
    releases.push_back(requirement->is_object() ? member_or_null(*requirement, "release") : json::Value());
  return json::write_compact(json::Value(std::move(releases)));
}

Result<json::Value> plan(runtime::Runtime& rt, const Journal& journal) {
  const auto& dir = journal.directory;
  core_owner::Owner owner;
  owner.owner_scope = "project";
  auto owner_path = core_owner::owner_path(owner, rt);
  if (!owner_path) return fail(std::move(owner_path.error()));

  auto package = journal_files::read(dir, "source.package.json");
  if (!package) return package;
  // The package keeps the bundle as text. That text is parsed and compared with bundle.json as
  // values, so an edit to either reviewed file stops planning here.
  auto bundle_text = journal_files::string(*package, "/files/bundle.json");
  if (!bundle_text) return fail(std::move(bundle_text.error()));
  auto bundle = json::parse(*bundle_text);
  if (!bundle) return fail(invalid("Saved source package is invalid."));
  auto saved_bundle = journal_files::read(dir, "bundle.json");
  if (!saved_bundle) return saved_bundle;
  if (!(*saved_bundle == *bundle))
    return fail(invalid("Saved source and bundle differ. Restore the reviewed artifacts; do not "
                        "silently change a pending intent."));
  const json::Value* requirements = json::pointer(*bundle, "/bundle/requirements");
  if (!requirements || !requirements->is_object()) return fail(invalid("Missing bundle requirements"));
  std::string releases = readable_releases(*requirements);
  if (!valid_header_value(releases)) return fail(invalid("Invalid readable release list"));

  auto verification = saved_or_sent(rt, dir, "verification.json", "/data/receipt/attempt_id",
                                    *owner_path + "/bundles/verify",
                                    {{"x-velmora-readable-releases", releases}}, *package);
  if (!verification) return verification;
  auto publish_body = publication_request(*verification, journal.setup);
  if (!publish_body) return publish_body;
  // The publish body is saved before it is sent. It depends only on the saved verification and the
  // setup, so a re-run produces equal bytes, which save accepts.
  if (auto saved = journal_files::save(dir, "publication-request.json", *publish_body); !saved)
    return fail(std::move(saved.error()));
  auto publication = saved_or_sent(rt, dir, "publication.json", "/data/bundle/fingerprint",
                                   *owner_path + "/bundles/publish", {}, *publish_body);
  if (!publication) return publication;

  // A saved plan ends the step. It is returned exactly as saved, without the next hint.
  if (journal_files::exists(dir, "plan.json")) return journal_files::read(dir, "plan.json");
  json::Value plan_body;
  // A saved plan request is reused unchanged, keeping the expected head of the first attempt for
  // the same operation_id.
  if (journal_files::exists(dir, "plan-request.json")) {
    auto saved = journal_files::read(dir, "plan-request.json");
    if (!saved) return saved;
    plan_body = std::move(*saved);
  } else {
    auto built = plan_request(rt, journal, *bundle, *publication);
    if (!built) return built;
    if (auto saved = journal_files::save(dir, "plan-request.json", *built); !saved)
      return fail(std::move(saved.error()));
    plan_body = std::move(*built);
  }
  auto planning = request(rt, http::Method::kPost, journal.core_path + "/plan", {}, plan_body);
  if (!planning) return planning;
  // Only a plan with its fingerprint is final; without one the platform is still planning
  // and the next run asks again with the same request. A fingerprint that is no text could
  // never be confirmed, and a saved plan is never replaced: such an answer is refused unsaved.
  const json::Value* fingerprint = json::pointer(*planning, "/data/plan/fingerprint");
  if (fingerprint) {
    if (!answer_member::non_empty_text(fingerprint))
      return fail(auth_connect_remote::unusable_answer(std::move(*planning)));
    if (auto saved = journal_files::save(dir, "plan.json", *planning); !saved)
      return fail(std::move(saved.error()));
  }
  return json::Value(json::Object{
      {"data", json::Object{{"next", kPlanNext}, {"planning", std::move(*planning)}}}});
}

Result<json::Value> apply(runtime::Runtime& rt, const Journal& journal, const std::string& confirm) {
  // Apply works only from plan.json, which plan writes once the answer carries a fingerprint.
  auto saved_plan = journal_files::read(journal.directory, "plan.json");
  if (!saved_plan) return saved_plan;
  const json::Value* plan_value = json::pointer(*saved_plan, "/data/plan");
  if (!plan_value)
    return fail(invalid("Planning is not complete. Run connect plan to inspect the same operation."));
  auto fingerprint = journal_files::string(*plan_value, "/fingerprint");
  if (!fingerprint) return fail(std::move(fingerprint.error()));
  // The comparison is exact and happens before anything is saved, so a wrong --confirm leaves the
  // journal untouched.
  if (*fingerprint != confirm)
    return fail(invalid("--confirm must equal the exact reviewed plan fingerprint."));
  json::Value body = json::Object{{"acknowledgements", member_or_null(*plan_value, "required_acknowledgements")},
                                  {"expected_plan", *fingerprint}};
  // The body depends only on plan.json, so a re-run writes equal bytes and save accepts them.
  if (auto saved = journal_files::save(journal.directory, "apply-request.json", body); !saved)
    return fail(std::move(saved.error()));
  auto operation_id = journal_files::string(journal.setup, "/operation_id");
  if (!operation_id) return fail(std::move(operation_id.error()));
  auto result = request(rt, http::Method::kPost, operation_path(journal, *operation_id) + "/apply", {}, body);
  if (!result) return result;
  // The first answer stays the record; a retry never replaces it.
  if (!journal_files::exists(journal.directory, "apply-response.json"))
    if (auto saved = journal_files::save(journal.directory, "apply-response.json", *result); !saved)
      return fail(std::move(saved.error()));
  return json::Value(json::Object{{"data", json::Object{{"next", kApplyNext}, {"result", std::move(*result)}}}});
}

Result<json::Value> status(runtime::Runtime& rt, const Journal& journal) {
  json::Value operation;
  // The operation is asked for only once a plan request was saved, because that request (saved
  // before being sent) is what carries operation_id to Core. Before that, operation stays a
  // default value.
  if (journal_files::exists(journal.directory, "plan-request.json")) {
    auto operation_id = journal_files::string(journal.setup, "/operation_id");
    if (!operation_id) return fail(std::move(operation_id.error()));
    auto answer = request(rt, http::Method::kGet, operation_path(journal, *operation_id));
    if (!answer) return answer;
    operation = std::move(*answer);
  }
  auto applications = request(rt, http::Method::kGet,
                               transport::selected_instance_path(journal.target, "auth") + "/applications");
  if (!applications) return applications;
  // These are fixed reminders; this command runs none of these checks.
  json::Value qualification = json::Object{{"configuration", "inspect application and run branch auth doctor"},
                                           {"forbidden_operation", "not_tested"},
                                           {"intended_operation", "not_tested"},
                                           {"login", "not_tested"}};
  return json::Value(json::Object{{"data", json::Object{{"applications", std::move(*applications)},
                                                        {"next", kStatusNext},
                                                        {"operation", std::move(operation)},
                                                        {"qualification", std::move(qualification)},
                                                        {"sdk", member_or_null(journal.setup, "sdk")}}}});
}

}  // namespace velmora::auth_connect_plan
