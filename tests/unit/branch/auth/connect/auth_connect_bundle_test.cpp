/*
 * Tests build, which turns a connect intent, an owner string, the installed systems and an
 * optional existing application into a bundle document. A new application yields a website dataset
 * with an application record and, for browsers, an origin record. A principal with permissions
 * adds a role, an assignment, grants and exec entries. Each required system is pinned by
 * requirement at its installed release. A matching existing application empties the dataset, while
 * a policy mismatch or an unpinned system makes build fail.
 */
#include "branch/auth/connect/auth_connect_bundle.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

// The Auth bundle an intent becomes.
namespace velmora::auth_connect_bundle::auth_connect_bundle_test {
namespace {

using auth_connect_intent::Intent;
using testing::parse_json;

// Lower-case UUID text of a system that the intents' permissions name.
constexpr const char* kSystem = "0190a0b0-0000-7000-8000-000000000042";
// A release the tests treat as valid: "sha256:" followed by 64 characters. Lengths 63 and 65, and
// an upper-case prefix, are refused below.
const std::string kRelease = "sha256:" + std::string(64, 'f');

Intent intent_of(std::string_view text) {
  // auth_connect_intent::read returns an error string when it fails, which the expectation prints.
  auto intent = auth_connect_intent::read(parse_json(text));
  EXPECT_TRUE(intent) << (intent ? "" : intent.error());
  return *intent;
}

// A browser intent with a read and a write access entry. Later tests append fields after dropping
// its final brace.
const char* kBrowser = R"({"application":"shop-web","kind":"browser","origin":"https://shop.example",
    "entry":"shopper","access":{"entries":[{"key":"shopper","lane":"read"},{"key":"admin","lane":"write"}]},
    "credential_policy":{"email_verification":"optional"}})";

// The Auth system is always installed at kRelease; each extra pair adds or replaces a system by
// id.
json::Value installed(std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
  json::Object systems{{std::string(kAuthSystemId), json::Object{{"fingerprint", kRelease}}}};
  for (const auto& [id, fingerprint] : extra) systems[id] = json::Object{{"fingerprint", fingerprint}};
  return systems;
}

// Resolves a JSON pointer such as /bundle/key and prints the value compactly, or "absent", so
// expectations compare text.
std::string at(const json::Value& v, std::string_view pointer) {
  const json::Value* found = json::pointer(v, pointer);
  return found ? json::write_compact(*found) : "absent";
}

TEST(ConnectBundle, NewBrowserApplication) {
  auto bundle = build(intent_of(kBrowser), "project:p1", installed(), nullptr);
  ASSERT_TRUE(bundle) << bundle.error().message;
  EXPECT_EQ(at(*bundle, "/format"), R"("velmora.bundle/v1")");
  EXPECT_EQ(at(*bundle, "/owner"), R"("project:p1")");
  // Here the key is derived from the application name: shop-web becomes shop_web_connect.
  EXPECT_EQ(at(*bundle, "/bundle/key"), R"("shop_web_connect")");
  EXPECT_EQ(at(*bundle, "/bundle/version"), R"("1.0.0")");
  EXPECT_EQ(at(*bundle, "/bundle/configuration"), R"({"assignments":{},"exec":{},"grants":{},"roles":{}})");
  // With no permissions, only the Auth system is required, at the release installed for it.
  EXPECT_EQ(at(*bundle, "/bundle/requirements"),
            R"({"auth":{"release":")" + kRelease + R"(","system_id":"81820337-088d-5296-bcc8-f23c79746e5c"}})");
  EXPECT_EQ(at(*bundle, "/verification"), R"({"datasets":["website"]})");
  const std::string website = "/bundle/datasets/website";
  EXPECT_EQ(at(*bundle, website + "/behavior"), R"("reconcile")");
  EXPECT_EQ(at(*bundle, website + "/records/application/values/application_type"),
            R"({"kind":"literal","value":{"kind":"text","value":"public_browser"}})");
  EXPECT_EQ(at(*bundle, website + "/records/application/values/display_name/value/value"), R"("shop-web")");
  EXPECT_EQ(at(*bundle, website + "/records/application/values/signup_enabled/value"),
            R"({"kind":"boolean","value":false})");
  EXPECT_EQ(at(*bundle, website + "/records/application/values/delivery_binding/value"),
            R"({"kind":"json","value":{}})");
  // Allowed and default access hold the same list.
  EXPECT_EQ(at(*bundle, website + "/records/application/values/allowed_access"),
            at(*bundle, website + "/records/application/values/default_access"));
  // The origin record points at the application's id but has an id of its own.
  EXPECT_EQ(at(*bundle, website + "/records/origin/values/application_id"),
            at(*bundle, website + "/records/application/values/id"));
  EXPECT_NE(at(*bundle, website + "/records/origin/values/id"),
            at(*bundle, website + "/records/application/values/id"));
  EXPECT_EQ(at(*bundle, website + "/records/origin/values/allowed_methods"),
            R"({"elements":[{"kind":"literal","value":{"kind":"text","value":"GET"}},)"
            R"({"kind":"literal","value":{"kind":"text","value":"POST"}},)"
            R"({"kind":"literal","value":{"kind":"text","value":"OPTIONS"}}],"kind":"array"})");
  EXPECT_EQ(at(*bundle, website + "/records/origin/values/origin/value/value"), R"("https://shop.example")");

  // Two builds differ only in the identities they mint.
  auto again = build(intent_of(kBrowser), "project:p1", installed(), nullptr);
  // Ids are minted per build, so two builds of one intent differ in them and are equal once they
  // are erased.
  EXPECT_NE(at(*bundle, "/bundle/id"), at(*again, "/bundle/id"));
  auto without_ids = [](json::Value b) {
    json::Value& inner = *b.find("bundle");
    inner.erase("id");
    json::Value& records = *inner.find("datasets")->find("website")->find("records");
    records.find("application")->find("values")->erase("id");
    records.find("origin")->find("values")->erase("id");
    records.find("origin")->find("values")->erase("application_id");
    return b;
  };
  EXPECT_EQ(without_ids(*bundle), without_ids(*again));
}

TEST(ConnectBundle, WorkerHasNoOriginRecord) {
  auto bundle = build(intent_of(R"({"application":"jobs","kind":"worker","entry":"shopper",
      "access":{"entries":[{"key":"shopper"}]},"credential_policy":{},"signup_enabled":true,
      "delivery_binding":{"kind":"smtp"}})"),
                      "project:p", installed(), nullptr);
  ASSERT_TRUE(bundle);
  const std::string values = "/bundle/datasets/website/records/application/values";
  // A worker becomes confidential_server, and its stated signup and delivery binding are copied.
  EXPECT_EQ(at(*bundle, values + "/application_type/value/value"), R"("confidential_server")");
  EXPECT_EQ(at(*bundle, values + "/signup_enabled/value/value"), "true");
  EXPECT_EQ(at(*bundle, values + "/delivery_binding/value/value"), R"({"kind":"smtp"})");
  EXPECT_EQ(at(*bundle, "/bundle/datasets/website/records/origin"), "absent");
}

TEST(ConnectBundle, PermissionsBecomeRoleAssignmentGrantsAndExec) {
  const std::string other = "0190a0b0-0000-7000-8000-000000000077";
  std::string text = std::string(kBrowser);
  // pop_back drops the closing brace so more fields can be appended.
  text.pop_back();
  text += std::string(R"(,"principal":{"realm":"platform","id":"0190A0B0-0000-7000-8000-0000000000AA"},
      "permissions":[
        {"kind":"relation","system_id":")") + kSystem + R"(","relation":"orders","actions":["select","insert","select"]},
        {"kind":"system_discovery","system_id":")" + kSystem + R"(","inherit":true},
        {"kind":"operation","system_id":")" + other + R"(","callable":"c","operation_key":"orders.place"},
        {"kind":"callable","system_id":")" + other + R"(","callable":"fn","actions":["execute"]}]})";
  auto bundle = build(intent_of(text), "project:p", installed({{kSystem, kRelease}, {other, kRelease}}), nullptr);
  ASSERT_TRUE(bundle) << bundle.error().message;
  // Here the role key is client_, the application name, and the principal id lower-cased without
  // hyphens.
  const std::string role = "client_shop-web_0190a0b00000700080000000000000aa";
  const std::string subject = R"({"kind":"role","role":{"key":")" + role + R"(","kind":"declared"}})";
  EXPECT_EQ(at(*bundle, "/bundle/configuration/roles"),
            "{\"" + role + R"(":{"description":"Explicit connect-app permissions","max_execution_lane":"write",)"
            R"("name":"shop-web client","ownership":"manage"}})");
  // The principal id is stored lower-cased and marked as an existing principal.
  EXPECT_EQ(at(*bundle, "/bundle/configuration/assignments/client"),
            R"({"ownership":"manage","principal":{"id":"0190a0b0-0000-7000-8000-0000000000aa","kind":"existing",)"
            R"("realm":"platform"},"role":{"key":")" + role + R"(","kind":"declared"}})");
  // Grants are keyed permission_<index>_<action>, and each permission's resource points at its own
  // domain_<index> dependency.
  EXPECT_EQ(at(*bundle, "/bundle/configuration/grants/permission_0_insert"),
            R"({"action":"insert","ownership":"manage","resource":{"kind":"relation","relation":{"dependency":"domain_0","key":"orders"}},"subject":)" +
                subject + "}");
  EXPECT_EQ(at(*bundle, "/bundle/configuration/grants/permission_1_discover"),
            R"({"action":"discover","inherit":true,"ownership":"manage","resource":{"kind":"system","system":"domain_1"},"subject":)" +
                subject + "}");
  EXPECT_EQ(at(*bundle, "/bundle/configuration/grants/permission_2_invoke/resource"),
            R"({"key":"operation_2","kind":"operation"})");
  // An operation permission adds an exec entry operation_<index>, which its invoke grant names as
  // the resource key.
  EXPECT_EQ(at(*bundle, "/bundle/configuration/exec"),
            R"({"operation_2":{"callable":{"dependency":"domain_2","key":"c"},"operation_key":"orders.place","ownership":"manage"}})");
  EXPECT_EQ(at(*bundle, "/bundle/configuration/grants/permission_3_execute/resource"),
            R"({"callable":{"dependency":"domain_3","key":"fn"},"kind":"callable"})");
  // Four permissions here produce six grants in total.
  EXPECT_EQ(bundle->find("bundle")->find("configuration")->find("grants")->size(), 6u);
  // Two permissions on the same system get separate dependency entries with equal content.
  EXPECT_EQ(at(*bundle, "/bundle/requirements/domain_0"), at(*bundle, "/bundle/requirements/domain_1"));
  EXPECT_EQ(at(*bundle, "/bundle/requirements/domain_2/system_id"), "\"" + other + "\"");
}

TEST(ConnectBundle, LanesAndAPrincipalWithoutPermissions) {
  // max_execution_lane is the highest lane among the access entries: read, then write, then
  // privileged. A missing lane counts as read, and an upper-case or numeric lane yields read as
  // well.
  auto lane_of = [](const char* entries) {
    std::string text = std::string(R"({"application":"app","kind":"worker","entry":"a","credential_policy":{},
        "principal":{"realm":"instance","id":"0190a0b0-0000-7000-8000-0000000000aa"},
        "permissions":[{"kind":"system_discovery","system_id":")") + kSystem + R"("}],"access":{"entries":)" +
                       entries + "}}";
    auto bundle = build(intent_of(text), "o", installed({{kSystem, kRelease}}), nullptr);
    return at(*bundle, "/bundle/configuration/roles/client_app_0190a0b00000700080000000000000aa/max_execution_lane");
  };
  EXPECT_EQ(lane_of(R"([{"key":"a"}])"), R"("read")");
  EXPECT_EQ(lane_of(R"([{"key":"a","lane":"read"},{"key":"b","lane":"write"}])"), R"("write")");
  EXPECT_EQ(lane_of(R"([{"key":"a","lane":"write"},{"key":"b","lane":"privileged"},{"key":"c","lane":"read"}])"),
            R"("privileged")");
  EXPECT_EQ(lane_of(R"([{"key":"a","lane":"PRIVILEGED"},{"key":"b","lane":7}])"), R"("read")");

  auto alone = build(intent_of(R"({"application":"app","kind":"worker","entry":"a","credential_policy":{},
      "access":{"entries":[{"key":"a"}]},"principal":{"realm":"instance","id":"0190a0b0-0000-7000-8000-0000000000aa"}})"),
                     "o", installed(), nullptr);
  // A principal without permissions adds no role, assignment, grant or exec entry.
  EXPECT_EQ(at(*alone, "/bundle/configuration"), R"({"assignments":{},"exec":{},"grants":{},"roles":{}})");
}

TEST(ConnectBundle, RequiredSystemsArePinnedAtAnExactRelease) {
  const char* message =
      "A required system is not installed at an exact disclosed release. Inspect branch composition show; "
      "install it separately before connecting.";
  // Each of these fails with the same message: no systems value, an empty object, or an Auth
  // fingerprint with a wrong length or an upper-case prefix.
  for (const json::Value& systems :
       {json::Value(), json::Value(json::Object{}),
        installed({{std::string(kAuthSystemId), "sha256:" + std::string(63, 'f')}}),
        installed({{std::string(kAuthSystemId), "sha256:" + std::string(65, 'f')}}),
        installed({{std::string(kAuthSystemId), "SHA256:" + std::string(64, 'f')}})}) {
    auto bundle = build(intent_of(kBrowser), "o", systems, nullptr);
    ASSERT_FALSE(bundle) << json::write_compact(systems);
    EXPECT_EQ(bundle.error().message, message);
  }
  // Keys are matched against lower-case UUID text only.
  auto upper = requirement(json::Object{{"0190A0B0-0000-7000-8000-000000000042", json::Object{{"fingerprint", kRelease}}}},
                           kSystem);
  EXPECT_FALSE(upper);
  // The characters after the prefix are not checked: 64 exclamation marks are accepted and copied
  // as the release.
  auto odd = requirement(installed({{kSystem, "sha256:" + std::string(64, '!')}}), kSystem);
  EXPECT_EQ(json::write_compact(*odd), R"({"release":"sha256:)" + std::string(64, '!') + R"(","system_id":")" + kSystem + "\"}");
}

TEST(ConnectBundle, ReusedApplicationMustMatchTheIntent) {
  const std::string application = R"({"status":"active","application_type":"public_browser",
      "credential_policy":{"email_verification":"optional"},"delivery_binding":{"kind":"x"},"signup_enabled":true,
      "allowed_access":{"entries":[{"key":"shopper","lane":"read"},{"key":"admin","lane":"write"}]},
      "default_access":{"entries":[{"key":"shopper","lane":"read"},{"key":"admin","lane":"write"}]}})";
  auto existing = [&](std::string app, std::string origins) {
    return parse_json(R"({"application":)" + app + R"(,"origins":)" + origins + "}");
  };
  const std::string active = R"([{"origin":"https://shop.example","status":"active"}])";
  const json::Value matching = existing(application, active);
  auto reused = build(intent_of(kBrowser), "o", installed(), &matching);
  ASSERT_TRUE(reused) << reused.error().message;
  // A matching application needs nothing written, so both the dataset map and the verification
  // list are empty.
  EXPECT_EQ(at(*reused, "/bundle/datasets"), "{}");
  EXPECT_EQ(at(*reused, "/verification"), R"({"datasets":[]})");

  auto replaced = [&](const char* key, const char* value) {
    json::Value app = parse_json(application);
    if (std::string_view(value) == "-") app.erase(key);
    else app.set(key, parse_json(value));
    return json::write_compact(app);
  };
  // Each row changes one thing: status, type, a removed credential policy, an access list, an
  // origin that is not active, an origin with a trailing slash, or origins that are not a list.
  const std::pair<json::Value, const char*> refused[] = {
      {existing(replaced("status", R"("disabled")"), active), "status"},
      {existing(replaced("application_type", R"("confidential_server")"), active), "type"},
      {existing(replaced("credential_policy", "-"), active), "policy"},
      {existing(replaced("allowed_access", "{}"), active), "allowed"},
      {existing(replaced("default_access", "{}"), active), "default"},
      {existing(application, R"([{"origin":"https://shop.example","status":"pending"}])"), "origin status"},
      {existing(application, R"([{"origin":"https://shop.example/","status":"active"}])"), "origin slash"},
      {existing(application, "{}"), "origins not a list"},
  };
  for (const auto& [app, what] : refused) {
    auto bundle = build(intent_of(kBrowser), "o", installed(), &app);
    ASSERT_FALSE(bundle) << what;
    EXPECT_TRUE(bundle.error().message.starts_with("Existing application policy differs.")) << what;
  }

  // Checks of values the intent leaves unstated pass whatever the application holds.
  std::string stated = std::string(kBrowser);
  stated.pop_back();
  stated += R"(,"signup_enabled":false})";
  // The application holds signup enabled, so an intent stating false is refused.
  EXPECT_FALSE(build(intent_of(stated), "o", installed(), &matching));
  // Another pop_back drops the brace again and adds a delivery binding after the false signup.
  stated.pop_back();
  stated += R"(,"delivery_binding":{"kind":"y"}})";
  // A requirement failure is reported before a policy mismatch.
  EXPECT_EQ(build(intent_of(stated), "o", json::Value(), &matching).error().message.substr(0, 10),
            "A required");
}

}  // namespace
}  // namespace velmora::auth_connect_bundle::auth_connect_bundle_test
