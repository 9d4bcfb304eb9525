/*
 * Checks the connect intent in three stages: read, to_json and validate. intent_json builds one
 * valid browser intent and edits it for each case, so each table row differs from a known good
 * value only in the members it names. Read errors are checked by text prefix and written output by
 * exact compact JSON. Validation is checked by the exact message of the first failing rule, and
 * every such failure must carry the code auth_connect_invalid and an input exit kind.
 * validate_error calls validate only after read succeeds, so a validation row that fails to read
 * shows a "read error:" text instead.
 */
#include "branch/auth/connect/auth_connect_intent.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

// The connect intent: reading with the reader's own refusals, writing with sorted keys, and
// the value rules that stop a bad intent before anything is sent or written.
namespace velmora::auth_connect_intent::auth_connect_intent_test {
namespace {

using testing::parse_json;

// Written in hyphenated lowercase form, which is how to_json writes every UUID it reads. The
// writing test can therefore compare against these after feeding braced, urn:uuid: or plain-hex
// spellings.
constexpr const char* kSystem = "0190a0b0-0000-7000-8000-000000000042";
constexpr const char* kPrincipal = "0190a0b0-0000-7000-8000-0000000000aa";

// A valid browser intent, with members replaced or removed ("-" removes).
json::Value intent_json(std::initializer_list<std::pair<const char*, const char*>> changes = {}) {
  json::Value v = parse_json(R"({
    "application": "shop-web", "kind": "browser", "origin": "https://shop.example",
    "entry": "shopper",
    "access": {"entries": [{"key": "shopper", "lane": "read"}]},
    "credential_policy": {"email_verification": "optional"}})");
  // Changes apply in order on top of the base, so a later change to the same key wins. Each value
  // is parsed as JSON, so a string must carry its own quotes, and "null" sets an explicit null
  // rather than removing the member.
  for (auto [key, value] : changes) {
    if (std::string_view(value) == "-") v.erase(key);
    else v.set(key, parse_json(value));
  }
  return v;
}

// Returns "read" on success, so a row that expects an error can never pass through a read that
// actually succeeded; otherwise returns the reader's own error text.
std::string read_error(const json::Value& v) {
  auto intent = read(v);
  return intent ? "read" : intent.error();
}

// Every validation refusal must share one code and the input exit kind; only the message tells the
// rules apart, so that message is what the table compares.
std::string validate_error(const json::Value& v) {
  auto intent = read(v);
  if (!intent) return "read error: " + intent.error();
  auto ok = validate(*intent);
  if (ok) return "valid";
  EXPECT_EQ(ok.error().code, "auth_connect_invalid");
  EXPECT_EQ(ok.error().exit_kind, ExitKind::kInput);
  return ok.error().message;
}

TEST(ConnectIntent, ReadingRefusesWithTheReadersText) {
  // Left open, without its closing brace, so each row can append relation members and close it.
  // The system_id here is valid, so the errors come only from the appended members.
  const std::string permission = std::string(R"({"kind":"relation","system_id":")") + kSystem + "\"";
  // Removing entry, access and credential_policy together reports only `entry`, the first missing
  // field in the declared order that the unknown-field text lists. A kind of 1 fails as "expected
  // string or map", so kind may also be written as a map. Unknown members are refused at every
  // level, inside permissions and principal too.
  const std::pair<json::Value, const char*> table[] = {
      {parse_json("{}"), "missing field `application`"},
      {intent_json({{"entry", "-"}, {"access", "-"}, {"credential_policy", "-"}}), "missing field `entry`"},
      {parse_json("[]"), "invalid type: sequence, expected struct Intent"},
      {intent_json({{"extra", "1"}}),
       "unknown field `extra`, expected one of `application`, `kind`, `origin`, `entry`, `access`, "
       "`credential_policy`, `signup_enabled`, `delivery_binding`, `permissions`, `principal`"},
      {intent_json({{"kind", R"("Worker")"}}), "unknown variant `Worker`, expected `browser` or `worker`"},
      {intent_json({{"kind", "1"}}), "invalid type: integer `1`, expected string or map"},
      {intent_json({{"application", "true"}}), "invalid type: boolean `true`, expected a string"},
      {intent_json({{"signup_enabled", R"("yes")"}}), R"(invalid type: string "yes", expected a boolean)"},
      {intent_json({{"permissions", "null"}}), "invalid type: null, expected a sequence"},
      {intent_json({{"permissions", "[null]"}}), "invalid type: null, expected internally tagged enum Permission"},
      {intent_json({{"permissions", R"([{"system_id":"x"}])"}}), "missing field `kind`"},
      {intent_json({{"permissions", R"([{"kind":"Relation"}])"}}),
       "unknown variant `Relation`, expected one of `system_discovery`, `relation`, `operation`, `callable`"},
      {intent_json({{"permissions", R"([{"kind":7}])"}}), "invalid type: integer `7`, expected variant identifier"},
      {intent_json({{"permissions", ("[" + permission + R"(,"relation":"r"}])").c_str()}}),
       "missing field `actions`"},
      {intent_json({{"permissions", ("[" + permission + R"(,"relation":"r","actions":[],"inherit":true}])").c_str()}}),
       "unknown field `inherit`, expected one of `system_id`, `relation`, `actions`"},
      {intent_json({{"permissions", R"([{"kind":"system_discovery","system_id":"nope"}])"}}), "UUID parsing failed"},
      {intent_json({{"principal", R"({"realm":"instance"})"}}), "missing field `id`"},
      {intent_json({{"principal", R"({"realm":"Instance","id":"x"})"}}),
       "UUID parsing failed"},
      {intent_json({{"principal", R"({"id":"0190a0b0-0000-7000-8000-0000000000aa","realm":"org"})"}}),
       "unknown variant `org`, expected `instance` or `platform`"},
      {intent_json({{"principal", R"({"id":"0190a0b0-0000-7000-8000-0000000000aa","realm":"instance","x":1})"}}),
       "unknown field `x`, expected `realm` or `id`"},
      {intent_json({{"principal", "5"}}), "invalid type: integer `5`, expected struct Principal"},
  };
  // A prefix match, because the reader may add more after the listed text; the full text is
  // printed when a row fails.
  for (const auto& [value, expected] : table) {
    std::string got = read_error(value);
    EXPECT_TRUE(got.starts_with(expected)) << got << "\n  expected: " << expected;
  }
}

TEST(ConnectIntent, WritesEveryKeySortedWithNoneAsNull) {
  // A worker with origin null writes every key: absent optional members come out as null and
  // absent permissions as an empty array. Keys are sorted at every level.
  auto worker = read(intent_json({{"kind", R"("worker")"}, {"origin", "null"}}));
  ASSERT_TRUE(worker);
  EXPECT_EQ(json::write_compact(to_json(*worker)),
            R"({"access":{"entries":[{"key":"shopper","lane":"read"}]},"application":"shop-web",)"
            R"("credential_policy":{"email_verification":"optional"},"delivery_binding":null,)"
            R"("entry":"shopper","kind":"worker","origin":null,"permissions":[],"principal":null,)"
            R"("signup_enabled":null})");

  // One relation system_id is the plain-hex form one digit short, so the whole intent is refused
  // even though every other member is valid.
  auto full = read(intent_json(
      {{"signup_enabled", "false"},
       {"principal", R"({"realm":"platform","id":"{0190A0B0-0000-7000-8000-0000000000AA}"})"},
       {"permissions", R"([{"system_id":"urn:uuid:0190a0b0-0000-7000-8000-000000000042","kind":"system_discovery"},
                           {"kind":"relation","system_id":"0190a0b000007000800000000000004","relation":"r","actions":["select"]}])"}}));
  EXPECT_FALSE(full);  // 31 digits

  // The same input with all 32 digits: the braced uppercase principal id, the urn:uuid: discovery
  // id and the plain-hex relation id all read, and all are written back as the lowercase
  // hyphenated kSystem or kPrincipal.
  full = read(intent_json(
      {{"signup_enabled", "false"},
       {"principal", R"({"realm":"platform","id":"{0190A0B0-0000-7000-8000-0000000000AA}"})"},
       {"permissions", R"([{"system_id":"urn:uuid:0190a0b0-0000-7000-8000-000000000042","kind":"system_discovery"},
                           {"kind":"relation","system_id":"0190a0b0000070008000000000000042","relation":"r","actions":["select"]}])"}}));
  ASSERT_TRUE(full) << full.error();
  json::Value written = to_json(*full);
  EXPECT_EQ(json::write_compact(*written.find("principal")),
            std::string(R"({"id":")") + kPrincipal + R"(","realm":"platform"})");
  // The discovery permission gains "inherit":false although the input had none, so reading fills
  // that default. Members are sorted inside each permission, while array order is kept.
  EXPECT_EQ(json::write_compact(*written.find("permissions")),
            std::string(R"([{"inherit":false,"kind":"system_discovery","system_id":")") + kSystem +
                R"("},{"actions":["select"],"kind":"relation","relation":"r","system_id":")" + kSystem + R"("}])");
  EXPECT_EQ(*written.find("signup_enabled"), json::Value(false));
  // Written intents read back to themselves.
  EXPECT_EQ(to_json(*read(written)), written);
}

// Several rows pin which rule wins when two fail. Application "ab" with an http origin reports the
// key rule, so application is checked before origin. A bad callable followed by a nil discovery
// reports the callable, so permissions are checked in array order and the first failure is
// returned.
TEST(ConnectIntent, ValidationRulesInOrder) {
  // A valid nonzero principal for the rows that carry permissions, because permissions without a
  // principal fail on a rule of their own.
  const std::string principal = std::string(R"({"realm":"instance","id":")") + kPrincipal + "\"}";
  auto with_permission = [&](std::string permission) {
    return intent_json({{"principal", principal.c_str()}, {"permissions", ("[" + permission + "]").c_str()}});
  };
  const std::string sys = std::string(R"("system_id":")") + kSystem + "\"";
  const std::string nil = R"("system_id":"00000000-0000-0000-0000-000000000000")";
  // Lengths of 3 and 64 characters pass while 2 and 65 fail. A leading digit, an uppercase letter
  // or a dot also fail.
  const char* key_rule = "Application must be 3\u201364 lowercase letters/digits/_/-, starting with a letter.";
  // Hit by a worker with any origin member, even an empty string, and by a browser with none. A
  // browser with an empty origin gets its own message instead.
  const char* origin_kind = "Browser setup requires origin; worker setup must omit origin. Do not spoof browser origins for workers.";
  const char* exact = "Use an exact HTTPS origin (HTTP only for loopback), without path, credentials, query, fragment or trailing slash.";
  // Refused for a null access, entries given as an object, an empty list, or more than 64 entries.
  const char* envelope = "Provide a bounded access envelope with entries; use help connect-app.";
  // Actions must be lowercase names from this set, and at least one is needed. A relation key of a
  // single space passes, so the key is not trimmed before the check.
  const char* relation = "Relation permissions need an installed system UUID, relation key and explicit select/insert/update/delete/discover actions.";
  const char* callable = "Callable permissions require an installed system UUID, callable key and explicit execute/discover actions.";
  // Matched on exact member names such as client_secret, token or password, even inside nested
  // arrays. Password, my_password and a value of "password" all pass, so case, substrings and
  // values do not count.
  const char* secrets = "Connect artifacts must not contain credentials; use the dedicated secret binding or Auth flow.";
  // Builds 65 identical entries. entries64 then cuts off the last one at its leading comma and
  // closes the list, giving exactly 64, the largest count the envelope rule accepts.
  std::string entries65 = R"({"entries":[)";
  for (int i = 0; i < 65; ++i) entries65 += std::string(i ? "," : "") + R"({"key":"shopper"})";
  std::string entries64 = entries65.substr(0, entries65.rfind(",{")) + "]}";
  entries65 += "]}";
  // The entry must equal an authored access key exactly, so "Shopper" misses "shopper".
  // credential_policy must be an object, and so must delivery_binding when present. A principal
  // with the all-zero UUID in plain-hex form fails the nonzero rule.
  const std::pair<json::Value, std::string> table[] = {
      {intent_json(), "valid"},
      {intent_json({{"application", R"("abc")"}}), "valid"},
      {intent_json({{"application", R"("ab")"}, {"origin", R"("http://evil.example")"}}), key_rule},
      {intent_json({{"application", ("\"a" + std::string(64, 'b') + "\"").c_str()}}), key_rule},
      {intent_json({{"application", ("\"a" + std::string(63, 'b') + "\"").c_str()}}), "valid"},
      {intent_json({{"application", R"("1shop")"}}), key_rule},
      {intent_json({{"application", R"("Shop")"}}), key_rule},
      {intent_json({{"application", R"("sh.op")"}}), key_rule},
      {intent_json({{"kind", R"("worker")"}, {"origin", R"("")"}}), origin_kind},
      {intent_json({{"kind", R"("worker")"}, {"origin", "-"}}), "valid"},
      {intent_json({{"origin", "-"}}), origin_kind},
      {intent_json({{"origin", R"("")"}}), "Provide an exact browser origin."},
      {intent_json({{"origin", R"("http://localhost:3000")"}}), "valid"},
      {intent_json({{"origin", R"("http://127.0.0.1")"}}), "valid"},
      {intent_json({{"origin", R"("http://[::1]:8080")"}}), "valid"},
      {intent_json({{"origin", R"("https://localhost")"}}), "valid"},
      {intent_json({{"origin", R"("http://shop.example")"}}), exact},
      {intent_json({{"origin", R"("https://shop.example/")"}}), exact},
      {intent_json({{"origin", R"("https://shop.example:443")"}}), exact},
      {intent_json({{"origin", R"("https://shop.example/app")"}}), exact},
      {intent_json({{"origin", R"("https://shop.example?q")"}}), exact},
      {intent_json({{"origin", R"("https://u@shop.example")"}}), exact},
      {intent_json({{"origin", R"("https://Shop.example")"}}), exact},
      {intent_json({{"origin", R"("HTTPS://shop.example")"}}), exact},
      {intent_json({{"access", "null"}}), envelope},
      {intent_json({{"access", R"({"entries":{}})"}}), envelope},
      {intent_json({{"access", R"({"entries":[]})"}}), envelope},
      {intent_json({{"access", entries65.c_str()}}), envelope},
      {intent_json({{"access", entries64.c_str()}}), "valid"},
      {intent_json({{"entry", R"("Shopper")"}}), "The SDK entry must select one of the authored access entries."},
      {intent_json({{"credential_policy", "null"}}), "Credential policy and public delivery binding must be objects."},
      {intent_json({{"credential_policy", "{}"}, {"delivery_binding", "{}"}}), "valid"},
      {intent_json({{"delivery_binding", "[]"}}), "Credential policy and public delivery binding must be objects."},
      {intent_json({{"permissions", ("[{\"kind\":\"system_discovery\"," + sys + "}]").c_str()}}),
       "Domain permissions require an existing principal (realm and UUID). Enroll the account through native Auth first; never invent a principal or system type."},
      {intent_json({{"principal", R"({"realm":"instance","id":"00000000000000000000000000000000"})"}}),
       "Principal UUID must be nonzero; Core will verify its existence."},
      {with_permission("{\"kind\":\"relation\"," + sys + R"(,"relation":"r","actions":["select","discover"]})"), "valid"},
      {with_permission("{\"kind\":\"relation\"," + sys + R"(,"relation":"r","actions":["SELECT"]})"), relation},
      {with_permission("{\"kind\":\"relation\"," + sys + R"(,"relation":"r","actions":[]})"), relation},
      {with_permission("{\"kind\":\"relation\"," + sys + R"(,"relation":" ","actions":["insert"]})"), "valid"},
      {with_permission("{\"kind\":\"callable\"," + sys + R"(,"callable":"c","actions":["execute"]})"), "valid"},
      {with_permission("{\"kind\":\"callable\"," + sys + R"(,"callable":"c","actions":["invoke"]})"), callable},
      {with_permission("{\"kind\":\"operation\"," + sys + R"(,"callable":"c","operation_key":""})"),
       "Operation permissions need an installed system UUID, declared callable and exact operation key."},
      {with_permission("{\"kind\":\"system_discovery\"," + nil + "}"), "Discovery requires an installed system UUID."},
      {with_permission("{\"kind\":\"callable\"," + sys + R"(,"callable":"c","actions":["invoke"]},)" +
                       "{\"kind\":\"system_discovery\"," + nil + "}"),
       callable},
      {intent_json({{"credential_policy", R"({"client_secret":"x"})"}}), secrets},
      {intent_json({{"delivery_binding", R"({"a":[{"token":1}]})"}}), secrets},
      {intent_json({{"access", R"({"entries":[{"key":"shopper","password":"p"}]})"}}), secrets},
      {intent_json({{"credential_policy", R"({"Password":"x","my_password":"y","note":"password"})"}}), "valid"},
  };
  // Exact equality, unlike the prefix match used for read errors; the compact intent is printed to
  // identify a failing row.
  for (const auto& [value, expected] : table)
    EXPECT_EQ(validate_error(value), expected) << json::write_compact(value);
}

}  // namespace
}  // namespace velmora::auth_connect_intent::auth_connect_intent_test
