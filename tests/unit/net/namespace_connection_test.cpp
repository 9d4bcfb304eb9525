/*
 * Checks Connection::parse and routing through its result. parse validates a published connections
 * descriptor against the Selection, instance, branch, base path and version it is given, keeps the
 * routes this session may use, and records evidence of what it accepted. Every case starts from
 * the sound descriptor text of the publication support code, edits it in place, and parses it
 * again. destination and admission_destination then match a request's method, path, identity and
 * body against the kept routes. The last tests check the small text checks the parser relies on.
 */
#include "net/namespace_connection.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/namespace_publication.hpp"

namespace velmora::namespace_connection::namespace_connection_test {
namespace {

using namespace testing::publication;

// The selection names the namespace and its one origin and pins no routes.
Selection selection() { return Selection{kNamespace, {kOrigin}, {}}; }

// The value at a path of object keys and array indexes.
json::Value& at(json::Value& value, std::initializer_list<std::string_view> path) {
  // Steps are array indexes when the current value is an array and object keys otherwise. A
  // missing key throws, so a broken path fails loudly instead of dereferencing null.
  json::Value* v = &value;
  for (std::string_view step : path) {
    v = v->is_array() ? &v->as_array()[std::stoul(std::string(step))] : v->find(step);
    if (!v) throw std::runtime_error("no member " + std::string(step));
  }
  return *v;
}

// Paths into the selected namespace record.
json::Value& ns(json::Value& d) { return at(d, {"namespaces", "1"}); }
// The core route is the first route of the selected namespace and the proof route is the second.
json::Value& core_route(json::Value& d) { return at(ns(d), {"routes", "0"}); }
json::Value& proof_route(json::Value& d) { return at(ns(d), {"routes", "1"}); }
json::Value& core_template(json::Value& d) { return at(core_route(d), {"requests", "0", "url_template"}); }

// The result is an exact_operation route on the first address. Its capability identity includes an
// extra array so that matching is checked on nested values. Its single POST request goes to /exec
// under the branch's interaction prefix.
json::Value exact_route() {
  return *json::parse(R"({"id": "77777777-7777-4777-8777-777777777774",
    "branch": )" + identity_json() + R"(,
    "address_id": "66666666-6666-4666-8666-666666666661", "kind": "exact_operation",
    "capability": {"configuration_fingerprint": ")" + fingerprint_text() + R"(",
      "identity": {"kind": "exact", "system_id": "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA",
        "release": ")" + fingerprint_text('b') + R"(", "contract": ")" + fingerprint_text('c') + R"(",
        "operation_key": "orders.place", "callable_key": "place", "extra": [1, {"a": true}]}},
    "requests": [{"method": "POST", "url_template": "https://ns.velmora.invalid/v1/interaction/)" +
                                     std::string(kBranch) + R"(/exec"}]})");
}

// Each call parses the unedited descriptor text again, so edits from one case never leak into
// another. Instance, branch, base path and version "1.0.0" stay fixed.
Result<Connection> parse_with(const std::function<void(json::Value&, Selection&)>& edit) {
  json::Value doc = *json::parse(descriptor_text());
  Selection s = selection();
  edit(doc, s);
  return Connection::parse(doc, s, kInstance, kBranch, kBasePath, "1.0.0");
}

TEST(NamespaceDescriptor, TheSoundDescriptorGivesItsConnectionAndEvidence) {
  auto connection = parse_with([](json::Value&, Selection&) {});
  ASSERT_TRUE(connection.has_value()) << connection.error().code;
  // The session identity is taken from the descriptor.
  EXPECT_EQ(connection->identity.branch_id, kBranch);
  EXPECT_EQ(connection->identity.incarnation_id, testing::CoreIds::kIncarnation);
  // The federation callback is no Core request; the other branch's route is not this session's.
  ASSERT_EQ(connection->routes.size(), 3u);
  // The ":route" parameter stays literally in the stored template.
  EXPECT_EQ(connection->routes[0].url.to_string(),
            std::string(kOrigin) + "/v1/interaction/" + kBranch + "/:route");
  EXPECT_FALSE(connection->routes[1].platform_identity_proof);
  EXPECT_TRUE(connection->routes[2].platform_identity_proof);
  // The proof route sits under the base path at core/interaction.
  EXPECT_EQ(connection->routes[2].url.path, std::string(kBasePath) + "core/interaction");
  // Evidence keys are in sorted order. The route ids listed are those of the core and proof
  // records, and the selection is echoed with its origin normalised.
  EXPECT_EQ(json::write_compact(connection->evidence),
            std::string(R"({"epoch":7,"generation":3,"identity":)") + identity_json() + ","
                R"("projection_fingerprint":")" + fingerprint_text() + R"(","routes":[")" + kCoreRoute +
                R"(",")" + kProofRoute + R"("],"selection":{"namespace":")" + kNamespace +
                R"(","origins":["https://ns.velmora.invalid"],"routes":[]}})");
}

TEST(NamespaceDescriptor, ValidationTable) {
  using Edit = std::function<void(json::Value&, Selection&)>;
  struct Case {
    const char* name;
    Edit edit;
    const char* code;  // nullptr: accepted
  };
  // kInvalid marks a descriptor at fault (502, remote). kUnpublished marks a sound descriptor that
  // leaves nothing usable (400, usage). Both are checked after the loop.
  const char* kInvalid = "namespace_descriptor_invalid";
  const char* kUnpublished = "namespace_route_unpublished";
  // The path is copied into a vector, because the array behind an initializer_list lives only
  // until the end of the full-expression, while the returned lambda runs later.
  auto set = [](std::initializer_list<std::string_view> path, std::string json_text) {
    return [path = std::vector<std::string>(path.begin(), path.end()), json_text](json::Value& d, Selection&) {
      json::Value* v = &d;
      for (std::size_t i = 0; i + 1 < path.size(); ++i)
        v = v->is_array() ? &v->as_array()[std::stoul(path[i])] : v->find(path[i]);
      // All steps but the last are walked; the last then replaces an array element or sets an
      // object key. Unlike at, this walk does not check for missing members.
      if (v->is_array()) v->as_array()[std::stoul(path.back())] = *json::parse(json_text);
      else v->set(path.back(), *json::parse(json_text));
    };
  };
  auto core = [](std::string_view key, const char* json_text) -> Edit {
    return [key = std::string(key), json_text](json::Value& d, Selection&) {
      core_route(d).set(key, *json::parse(json_text));
    };
  };
  // The template of the core route's first request is replaced.
  auto core_url = [](std::string url) -> Edit {
    return [url](json::Value& d, Selection&) { core_template(d) = json::Value(url); };
  };
  // This is the Core prefix for the session's branch on the selected origin. A template outside
  // it, and outside the base path, is refused.
  const std::string prefix = std::string(kOrigin) + "/v1/interaction/" + kBranch;
  // An edited exact route is appended after the existing routes, which stay as they are.
  auto with_exact = [](const std::function<void(json::Value&)>& change) -> Edit {
    return [change](json::Value& d, Selection&) {
      json::Value route = exact_route();
      change(route);
      at(ns(d), {"routes"}).push_back(std::move(route));
    };
  };
  // Pinning sets the route ids listed in the selection.
  auto pin = [](std::vector<std::string> routes) -> Edit {
    return [routes](json::Value&, Selection& s) { s.routes = routes; };
  };

  const Case cases[] = {
      // The top level.
      {"another schema", set({"schema"}, R"("velmora.namespace.connections.v2")"), kInvalid},
      {"another instance", set({"instance_id"}, R"("11111111-1111-4111-8111-111111111112")"), kInvalid},
      {"epoch 0", set({"activation", "epoch"}, "0"), kInvalid},
      {"negative epoch", set({"activation", "epoch"}, "-1"), kInvalid},
      {"fractional epoch", set({"activation", "epoch"}, "1.5"), kInvalid},
      {"epoch as text", set({"activation", "epoch"}, R"("7")"), kInvalid},
      {"upper-case projection fingerprint",
       set({"activation", "projection_fingerprint"}, ("\"sha256:" + std::string(64, 'A') + "\"").c_str()),
       kInvalid},
      {"short projection fingerprint", set({"activation", "projection_fingerprint"}, R"("sha256:abc")"), kInvalid},
      // The namespace record.
      {"selected namespace in upper case",
       [](json::Value& d, Selection&) { ns(d).set("id", "55555555-5555-4555-8555-55555555555F"); }, kInvalid},
      {"selected namespace listed twice",
       [](json::Value& d, Selection&) { at(d, {"namespaces"}).push_back(ns(d)); }, kInvalid},
      {"no namespaces", set({"namespaces"}, "[]"), kInvalid},
      {"namespace not active", [](json::Value& d, Selection&) { ns(d).set("publication_status", "paused"); }, kInvalid},
      {"generation 0", [](json::Value& d, Selection&) { ns(d).set("generation", json::Value(0)); }, kInvalid},
      {"generation missing", [](json::Value& d, Selection&) { ns(d).erase("generation"); }, kInvalid},
      {"generation as text", [](json::Value& d, Selection&) { ns(d).set("generation", "3"); }, kInvalid},
      // Addresses.
      {"address id in upper case without hyphens",
       [](json::Value& d, Selection&) { at(ns(d), {"addresses", "0"}).set("id", "66666666666646668666666666666661"); },
       nullptr},
      {"address origin with the explicit default port",
       [](json::Value& d, Selection&) { at(ns(d), {"addresses", "0"}).set("origin", "https://NS.velmora.invalid:443"); },
       nullptr},
      {"address host that keeps a port the origin does not have",
       [](json::Value& d, Selection&) { at(ns(d), {"addresses", "1"}).set("host", "files.velmora.invalid"); },
       kInvalid},
      {"address origin with a path",
       [](json::Value& d, Selection&) { at(ns(d), {"addresses", "0"}).set("origin", "https://ns.velmora.invalid/x"); },
       kInvalid},
      {"address of plain http",
       [](json::Value& d, Selection&) { at(ns(d), {"addresses", "0"}).set("origin", "http://ns.velmora.invalid"); },
       kInvalid},
      {"address of an unknown trust domain",
       [](json::Value& d, Selection&) { at(ns(d), {"addresses", "1"}).set("trust_domain", "public"); }, kInvalid},
      {"two addresses with one id",
       [](json::Value& d, Selection&) {
         // The second address now has the first address's id.
         at(ns(d), {"addresses", "1"}).set("id", "66666666-6666-4666-8666-666666666661");
       },
       kInvalid},
      {"129 addresses",
       [](json::Value& d, Selection&) {
         // 127 copies of the second address are appended.
         for (int i = 0; i < 127; ++i) at(ns(d), {"addresses"}).push_back(at(ns(d), {"addresses", "1"}));
       },
       kInvalid},
      // Routes.
      {"a used route on an untrusted address",
       core("address_id", R"("66666666-6666-4666-8666-666666666662")"), kInvalid},
      {"a route on an unknown address", core("address_id", R"("66666666-6666-4666-8666-666666666669")"), kInvalid},
      {"a route on an origin that was not selected",
       [](json::Value&, Selection& s) { s.origins = {"https://other.velmora.invalid"}; }, kInvalid},
      {"a route with a resource", core("resource", R"({"path":"/x"})"), kInvalid},
      {"a route of an unknown kind", core("kind", R"("websocket")"), kInvalid},
      {"a route kind that is no text", core("kind", "1"), kInvalid},
      {"two routes with one id, one of them unused",
       [](json::Value& d, Selection&) { at(ns(d), {"routes", "2"}).set("id", kCoreRoute); }, kInvalid},
      {"a route branch identity in upper case is skipped",
       [](json::Value& d, Selection&) {
         // A route whose branch identity is in upper case is passed over, and the rest of the
         // descriptor still parses.
         core_route(d).find("branch")->set("lineage_id", "33333333-3333-4333-8333-33333333333A");
       },
       nullptr},
      {"two routes of the branch naming different incarnations",
       [](json::Value& d, Selection&) {
         // The two routes of this branch now name different incarnations.
         core_route(d).find("branch")->set("incarnation_id", "44444444-4444-4444-8444-444444444445");
       },
       kInvalid},
      {"no requests", core("requests", "[]"), kInvalid},
      {"a lower-case method", core("requests", R"([{"method":"post","url_template":"https://ns.velmora.invalid/v1/x"}])"),
       kInvalid},
      {"a template with a query", core_url(prefix + "/sql?x=1"), kInvalid},
      {"a template with a fragment", core_url(prefix + "/sql#x"), kInvalid},
      {"a template with braces", core_url(prefix + "/{route}"), kInvalid},
      {"a template with an escaped slash", core_url(prefix + "/a%2fb"), kInvalid},
      {"a template with an escaped dot", core_url(prefix + "/%2E"), kInvalid},
      {"a template with a dot segment", core_url(prefix + "/./sql"), kInvalid},
      {"a template with a dot-dot segment", core_url(prefix + "/../sql"), kInvalid},
      {"a parameter named from a digit", core_url(prefix + "/:1route"), kInvalid},
      {"a literal segment holding a colon", core_url(prefix + "/a:b"), kInvalid},
      {"a parameter of letters, digits and underscores", core_url(prefix + "/:_route_2"), nullptr},
      {"a template on another origin", core_url("https://other.velmora.invalid/v1/interaction/" + std::string(kBranch) + "/:r"),
       kInvalid},
      {"a template outside the Core prefix and the base path", core_url(std::string(kOrigin) + "/v2/other/:r"), kInvalid},
      {"a template on the Core prefix of another branch",
       core_url(std::string(kOrigin) + "/v1/interaction/99999999-9999-4999-8999-999999999999/:r"), kInvalid},
      // Exact operations and identity proofs.
      {"an exact operation", with_exact([](json::Value&) {}), nullptr},
      {"an exact operation with two requests",
       with_exact([](json::Value& r) { r.find("requests")->push_back(r.find("requests")->as_array()[0]); }), kInvalid},
      {"an exact operation by GET",
       with_exact([](json::Value& r) { r.find("requests")->as_array()[0].set("method", "GET"); }), kInvalid},
      {"an exact operation on another path",
       with_exact([](json::Value& r) {
         // The exact operation's request now points at /sql instead of /exec.
         r.find("requests")->as_array()[0].set("url_template", std::string(kOrigin) + "/v1/interaction/" + kBranch + "/sql");
       }),
       kInvalid},
      {"an exact operation without configuration fingerprint",
       with_exact([](json::Value& r) { r.find("capability")->erase("configuration_fingerprint"); }), kInvalid},
      {"an exact operation of another kind",
       with_exact([](json::Value& r) { r.find("capability")->find("identity")->set("kind", "prefix"); }), kInvalid},
      {"an exact operation with an empty operation key",
       with_exact([](json::Value& r) { r.find("capability")->find("identity")->set("operation_key", ""); }), kInvalid},
      {"an exact operation with a callable key of 129 bytes",
       with_exact([](json::Value& r) {
         // The callable key is 129 bytes long.
         r.find("capability")->find("identity")->set("callable_key", std::string(129, 'k'));
       }),
       kInvalid},
      {"an exact operation whose system is no UUID",
       with_exact([](json::Value& r) { r.find("capability")->find("identity")->set("system_id", "orders"); }), kInvalid},
      {"a platform identity proof of another version",
       [](json::Value& d, Selection&) { proof_route(d).find("group")->set("version", "2.0.0"); }, kInvalid},
      {"a platform identity proof without fingerprint",
       [](json::Value& d, Selection&) { proof_route(d).find("group")->erase("fingerprint"); }, kInvalid},
      {"an identity proof of another group is accepted",
       [](json::Value& d, Selection&) {
         proof_route(d).find("group")->set("component", "acme.identity");
         // Changing only the version of the platform group is refused, but this group with another
         // component and another version is accepted, so the version is checked only for the
         // platform group.
         proof_route(d).find("group")->set("version", "9");
       },
       nullptr},
      {"a platform identity proof on another path",
       [](json::Value& d, Selection&) {
         // The proof route must use exactly base path plus core/interaction.
         at(proof_route(d), {"requests", "0"}).set("url_template", std::string(kOrigin) + kBasePath + "core/other");
       },
       kInvalid},
      // What remains usable.
      {"no routes", [](json::Value& d, Selection&) { ns(d).set("routes", json::Value::array()); }, kUnpublished},
      {"only the federation callback",
       [](json::Value& d, Selection&) {
         json::Value only = proof_route(d);
         // With its first request removed, the proof route keeps only the federation callback.
         // That parses but leaves nothing usable.
         only.find("requests")->as_array().erase(only.find("requests")->as_array().begin());
         ns(d).set("routes", json::Value(json::Array{only}));
       },
       kUnpublished},
      {"only routes of another branch",
       [](json::Value& d, Selection&) {
         // The third route belongs to another branch, so keeping only it leaves nothing for this
         // session.
         json::Value other = at(ns(d), {"routes", "2"});
         ns(d).set("routes", json::Value(json::Array{other}));
       },
       kUnpublished},
      // Pinned routes.
      {"pinning a published route", pin({kProofRoute}), nullptr},
      {"pinning a route that is not published", pin({"77777777-7777-4777-8777-777777777779"}), kInvalid},
      {"pinning a route of another branch", pin({kOtherBranchRoute}), kInvalid},
  };
  // An accepted case only has to parse. A refused case must carry the expected code and no
  // details.
  for (const auto& c : cases) {
    auto r = parse_with(c.edit);
    if (!c.code) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << (r ? "" : r.error().code);
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_FALSE(r.error().details.has_value()) << c.name;
  }
  auto unpublished = parse_with([](json::Value& d, Selection&) { ns(d).set("routes", json::Value::array()); });
  EXPECT_EQ(unpublished.error().status, 400);
  EXPECT_EQ(unpublished.error().exit_kind, ExitKind::kUsage);
  // Any descriptor fault maps to one fixed message and a 502 remote error.
  auto invalid = parse_with([](json::Value& d, Selection&) { d.set("schema", "x"); });
  EXPECT_EQ(invalid.error().status, 502);
  EXPECT_EQ(invalid.error().exit_kind, ExitKind::kRemote);
  EXPECT_EQ(invalid.error().message,
            "Published connection descriptor is missing, invalid or inconsistent with the selected session");
}

TEST(NamespaceDescriptor, PinnedRoutesAloneServeAndShowInTheEvidence) {
  // Once a route is pinned, only that route is kept. Both the evidence route list and the echoed
  // selection name it.
  auto pinned = parse_with([](json::Value&, Selection& s) { s.routes = {kProofRoute}; });
  ASSERT_TRUE(pinned.has_value());
  ASSERT_EQ(pinned->routes.size(), 1u);
  EXPECT_TRUE(pinned->routes[0].platform_identity_proof);
  EXPECT_EQ(json::write_compact(*pinned->evidence.find("routes")), std::string("[\"") + kProofRoute + "\"]");
  EXPECT_EQ(json::write_compact(*pinned->evidence.find("selection")->find("routes")),
            std::string("[\"") + kProofRoute + "\"]");
}

// ----- routing through a connection -----

class Routing : public ::testing::Test {
 protected:
  // The fixture holds the connection parsed from the sound descriptor, the identity it published,
  // and an empty JSON body.
  Connection connection = *parse_with([](json::Value&, Selection&) {});
  Identity identity = connection.identity;
  json::Value body = json::Value::object();

  // The host of the request URL is replaced by the matched route's origin, as the expected results
  // show.
  url::Url request(std::string path) {
    url::Url u = *url::parse("https://api.velmora.invalid/");
    u.path = std::move(path);
    return u;
  }
  std::string destination(std::string path, std::string_view method = "POST") {
    auto r = connection.destination(identity, method, request(std::move(path)), body);
    return r ? r->to_string() : "error:" + r.error().code;
  }
};

TEST_F(Routing, APublishedRouteTakesTheRequestPathOnItsOrigin) {
  const std::string core = std::string("/v1/interaction/") + kBranch;
  EXPECT_EQ(destination(core + "/sql"), std::string(kOrigin) + core + "/sql");
  EXPECT_EQ(destination(core + "/query/explain"), std::string(kOrigin) + core + "/query/explain");
  // Letters, digits, '-', '.', '_' and '~' pass through, and escapes such as %41 are kept without
  // decoding.
  EXPECT_EQ(destination(core + "/A-z0.9_~%41"), std::string(kOrigin) + core + "/A-z0.9_~%41");

  // Refused: a trailing empty piece, one piece too many, an escaped slash in either case, dot
  // pieces, '@', a parameter of 8193 bytes, and another branch. Each case gets
  // namespace_route_unpublished.
  const std::pair<std::string, std::string> unpublished[] = {
      {core + "/sql/", "a trailing empty piece"},
      {core + "/query/explain/more", "one piece more"},
      {core + "/a%2Fb", "an escaped slash"},
      {core + "/a%2fb", "an escaped slash in lower case"},
      {core + "/.", "a dot piece"},
      {core + "/..", "a dot-dot piece"},
      {core + "/s@l", "a parameter byte outside the set"},
      {core + "/" + std::string(8193, 'a'), "a parameter over 8192 bytes"},
      {"/v1/interaction/99999999-9999-4999-8999-999999999999/sql", "another branch"},
  };
  for (const auto& [path, why] : unpublished) EXPECT_EQ(destination(path), "error:namespace_route_unpublished") << why;
  // A GET does not match a route published for POST.
  EXPECT_EQ(destination(core + "/sql", "GET"), "error:namespace_route_unpublished");

  url::Url with_query = request(core + "/sql");
  // A query that is present but empty still stops the match.
  with_query.query = "";
  EXPECT_EQ(connection.destination(identity, "POST", with_query, body).error().code,
            "namespace_route_unpublished");
}

TEST_F(Routing, OnlyTheCredentialOfThePublishedIncarnationMayUseIt) {
  const std::string core = std::string("/v1/interaction/") + kBranch + "/sql";
  Identity later = identity;
  later.incarnation_id = "44444444-4444-4444-8444-444444444445";
  // A different incarnation, or no identity at all, is a target mismatch, not an unpublished
  // route.
  for (const std::optional<Identity>& other : {std::optional<Identity>(later), std::optional<Identity>()}) {
    auto r = connection.destination(other, "POST", request(core), body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "namespace_target_mismatch");
    EXPECT_EQ(r.error().status, 502);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kRemote);
  }
  EXPECT_TRUE(connection.validate_identity(identity).has_value());
}

TEST_F(Routing, TwoMatchingRoutesAreAmbiguousUntilOneIsPinned) {
  // The copy of the core route under a new id matches the same requests as the original.
  auto twice = [](json::Value& d, Selection&) {
    json::Value copy = core_route(d);
    copy.set("id", "77777777-7777-4777-8777-777777777775");
    at(ns(d), {"routes"}).push_back(std::move(copy));
  };
  auto both = parse_with(twice);
  ASSERT_TRUE(both.has_value());
  auto r = both->destination(identity, "POST", request(std::string("/v1/interaction/") + kBranch + "/sql"), body);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "namespace_route_ambiguous");
  EXPECT_EQ(r.error().message, "Select one published route with --namespace-route");

  auto pinned = parse_with([&](json::Value& d, Selection& s) {
    twice(d, s);
    // Pinning the original id leaves the copy unused, so one route matches.
    s.routes = {kCoreRoute};
  });
  ASSERT_TRUE(pinned.has_value());
  EXPECT_TRUE(pinned->destination(identity, "POST", request(std::string("/v1/interaction/") + kBranch + "/sql"), body));
}

TEST_F(Routing, AnExactOperationServesOnlyItsOwnCall) {
  auto exact_only = parse_with([](json::Value& d, Selection&) {
    // Only the exact route and the proof route remain, so /exec can match only through the exact
    // route.
    ns(d).set("routes", json::Value(json::Array{exact_route(), proof_route(d)}));
  });
  ASSERT_TRUE(exact_only.has_value()) << exact_only.error().code;
  const url::Url exec = request(std::string("/v1/interaction/") + kBranch + "/exec");
  // The identity is left unclosed so that each case can append its own ending.
  std::string identity_text = std::string(R"({"kind":"exact","system_id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA",)") +
                              R"("release":")" + fingerprint_text('b') + R"(","contract":")" +
                              fingerprint_text('c') + R"(","operation_key":"orders.place",)" +
                              R"("callable_key":"place","extra":[1,{"a":true}])";
  auto route_for = [&](const std::string& body_text) {
    auto r = exact_only->destination(identity, "POST", exec, *json::parse(body_text));
    return r ? std::string("ok") : r.error().code;
  };
  // Extra members in the body's identity are allowed. The published ones must all be present with
  // equal values.
  EXPECT_EQ(route_for(R"({"identity":)" + identity_text + R"(,"note":"more is fine"},"args":[]})"), "ok");
  // A body without a matching identity does not match the route, so it is refused as unpublished
  // rather than as a bad body.
  EXPECT_EQ(route_for(R"({"args":[]})"), "namespace_route_unpublished");
  EXPECT_EQ(route_for(R"({"identity":{"kind":"exact"}})"), "namespace_route_unpublished");
  std::string other_value = identity_text;
  // "orders.place" is 12 characters, so the replacement swaps in the refund key.
  other_value.replace(other_value.find("orders.place"), 12, "orders.refund");
  EXPECT_EQ(route_for(R"({"identity":)" + other_value + "}}"), "namespace_route_unpublished");
  std::string other_type = identity_text;
  // Replacing the number 1 with the text "1" inside extra breaks the match, so values are compared
  // by type, nested ones included.
  other_type.replace(other_type.find("[1,"), 3, "[\"1\",");
  EXPECT_EQ(route_for(R"({"identity":)" + other_type + "}}"), "namespace_route_unpublished");
}

TEST_F(Routing, AdmissionsGoToTheOnePlatformIdentityProof) {
  // An admission path is matched only to the platform identity proof route. Any other path is
  // unpublished.
  auto admission = connection.admission_destination(std::string(kBasePath) + "core/interaction");
  ASSERT_TRUE(admission.has_value());
  EXPECT_EQ(admission->to_string(), std::string(kOrigin) + kBasePath + "core/interaction");
  EXPECT_EQ(connection.admission_destination("/api/v2/spaces/x/core/interaction").error().code,
            "namespace_route_unpublished");

  auto two = parse_with([](json::Value& d, Selection&) {
    json::Value copy = proof_route(d);
    copy.set("id", "77777777-7777-4777-8777-777777777776");
    at(ns(d), {"routes"}).push_back(std::move(copy));
  });
  ASSERT_TRUE(two.has_value());
  auto ambiguous = two->admission_destination(std::string(kBasePath) + "core/interaction");
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(ambiguous.error().code, "namespace_route_ambiguous");
  // Two proof routes are ambiguous, with a message of their own that differs from the ordinary
  // one.
  EXPECT_EQ(ambiguous.error().message, "Select one platform identity proof route with --namespace-route");
}

// ----- text checks -----

TEST(NamespaceTexts, Identifiers) {
  // Upper case, missing hyphens, braces and a lower-case urn:uuid: prefix all normalise to the
  // lower-case hyphenated form.
  const std::string canonical = "0190a0b0-1111-7abc-8def-00000000abcd";
  for (const char* text : {"0190a0b0-1111-7abc-8def-00000000abcd", "0190A0B0-1111-7ABC-8DEF-00000000ABCD",
                           "0190A0B011117ABC8DEF00000000ABCD", "{0190a0b0-1111-7abc-8def-00000000abcd}",
                           "urn:uuid:0190a0b0-1111-7abc-8def-00000000abcd"})
    EXPECT_EQ(identifier(text), canonical) << text;
  // Refused: 31 hex digits, a non-hex character, misplaced hyphens, an unbalanced brace, an
  // upper-case URN prefix, empty text, a leading space, and the two forms of all-zero digits.
  for (const char* text : {"00000000-0000-0000-0000-000000000000", "00000000000000000000000000000000",
                           "0190a0b0-1111-7abc-8def-00000000abc", "0190a0b0-1111-7abc-8def-00000000abcg",
                           "0190a0b01111-7abc-8def-00000000abcd-", "{0190a0b0-1111-7abc-8def-00000000abcd",
                           "URN:UUID:0190a0b0-1111-7abc-8def-00000000abcd", "", " 0190a0b0-1111-7abc-8def-00000000abcd"})
    EXPECT_EQ(identifier(text), std::nullopt) << text;
}

TEST(NamespaceTexts, Origins) {
  // A lower-case host is kept. The trailing slash and the default port 443 are dropped, while
  // other ports and an IPv6 literal stay.
  const std::pair<const char*, const char*> accepted[] = {
      {"https://ns.velmora.invalid", "https://ns.velmora.invalid"},
      {"https://NS.Velmora.Invalid/", "https://ns.velmora.invalid"},
      {"https://ns.velmora.invalid:443", "https://ns.velmora.invalid"},
      {"https://ns.velmora.invalid:8443/", "https://ns.velmora.invalid:8443"},
      {"https://[::1]:9443", "https://[::1]:9443"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"https://B\xC3\xBC" "cher.example", "https://xn--bcher-kva.example"},  // mapped by UTS #46
  };
  for (const auto& [text, serialized] : accepted) {
    auto r = origin(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(r->origin(), serialized);
  }
  // Refused: plain http, a path, user info, an empty or non-empty query, a fragment, a backslash,
  // an invalid xn-- label, a missing scheme, and empty text. All of them get the selection code.
  for (const char* text : {"http://ns.velmora.invalid", "https://ns.velmora.invalid/x", "https://u@ns.velmora.invalid",
                           "https://u:p@ns.velmora.invalid", "https://ns.velmora.invalid?", "https://ns.velmora.invalid/?a",
                           "https://ns.velmora.invalid#", "https://ns.velmora.invalid\\", "https://xn--.example",
                           "ns.velmora.invalid", ""}) {
    auto r = origin(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().code, "namespace_selection_invalid");
  }
}

TEST(NamespaceTexts, FingerprintsPathsAndSegments) {
  // A valid fingerprint is "sha256:" followed by 64 lower-case hex digits. Upper case, 63 digits,
  // another prefix, a non-string and a null pointer all fail.
  const json::Value good(fingerprint_text());
  EXPECT_TRUE(fingerprint(&good));
  for (const json::Value& bad : {json::Value("sha256:" + std::string(64, 'A')), json::Value("sha256:" + std::string(63, 'a')),
                                 json::Value("sha512:" + std::string(64, 'a')), json::Value(7)})
    EXPECT_FALSE(fingerprint(&bad)) << json::write_compact(bad);
  EXPECT_FALSE(fingerprint(nullptr));

  // Repeated slashes, an empty path, a leading dot in a name, and escapes such as %41 are allowed.
  // Escapes of slash, backslash or dot, dot segments, and '#', '*', '?', '\\' or braces are
  // refused.
  for (const char* path : {"/v1/a", "//v1//a/", "/v1/%41", "", "/.well-known"}) EXPECT_TRUE(safe_path(path)) << path;
  for (const char* path : {"/a#b", "/a*", "/a?b", "/a\\b", "/{a}", "/a%2Fb", "/a%5cb", "/a%2E", "/./a", "/a/.."})
    EXPECT_FALSE(safe_path(path)) << path;

  // A parameter segment is ':' followed by a letter or '_', then letters, digits or '_'. A colon
  // anywhere else is refused, while empty segments are allowed.
  for (const char* path : {"/v1/:route", "/:_x9/a", "//a//", "/"}) EXPECT_TRUE(descriptor::valid_segments(path)) << path;
  for (const char* path : {"/:", "/:9x", "/:a-b", "/a:b", "/:a:b"}) EXPECT_FALSE(descriptor::valid_segments(path)) << path;
}

}  // namespace
}  // namespace velmora::namespace_connection::namespace_connection_test
