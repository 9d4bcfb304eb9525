/*
 * Runs discovery against Branch, an in-memory branch whose Channel records each request as `route
 * lane body`. It answers each request from a small ontology unless a test's script supplies the
 * n-th answer instead. Branch::run passes that channel, a read entry, an optional write entry and
 * a session target to discovery::run. FakeSystem supplies the clock whose recorded sleeps the
 * retry test reads. Tests compare the exact request list, the flattened outcome from error_code,
 * and fields of the assembled document read through JSON pointers; shop() builds the two-entity
 * ontology most tests start from.
 */
#include "branch/ontology/discovery.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/fake_system.hpp"
#include "unit/branch/ontology/json_fixture.hpp"

// The discovery conversation against a scripted branch: what is asked in which order and on
// which lane, the identity checks on every answer, paging and its bounds, the lane fallback,
// the bounded retries on the injected clock, and the assembled schema document.
namespace velmora::discovery::discovery_test {
namespace {

using testing::j;
using namespace std::chrono_literals;

// System id that describe() embeds in each contract key; the assembled entity methods report it as
// system_id.
constexpr const char* kOwner = "0190a0b0-0000-7000-8000-000000000001";
// Every answer echoes this binding, and requests after the first index page send it back.
const json::Value kBinding = json::Object{{"composition", "c1"}, {"ontology", "o1"}};
// Control target of every success. The document's /branch names its four items, in order, as the
// instance, lineage, branch and incarnation ids.
const json::Value kTarget = json::Array{"inst", "lin", "br", "inc"};

// The name part of a key: its last piece after the first ".".
std::string name_of(std::string_view key) {
  std::string_view last = key.substr(key.rfind('/') == std::string_view::npos ? 0 : key.rfind('/') + 1);
  std::size_t dot = last.find('.');
  return std::string(dot == std::string_view::npos ? last : last.substr(dot + 1));
}

// Wraps a value in a committed answer with status 200, using kTarget as the control target unless
// another is given.
Answer success(json::Value value, json::Value target = kTarget) {
  json::Value doc = json::Object{
      {"control", json::Object{{"attempt", "a"}, {"outcome", "committed"}, {"target", std::move(target)}}},
      {"value", std::move(value)}};
  return Answer{200, json::write_compact(doc), json::Value()};
}

// A failed answer with the given status and an error body holding the code.
Answer refusal(int status, std::string_view code) {
  return Answer{static_cast<std::uint16_t>(status),
                R"({"error":{"code":")" + std::string(code) + R"(","message":"m"}})", json::Value()};
}

// A traversal out of an entity. `max` is its upper bound, null for no bound. Discovery probes
// paths only for to-many traversals: null, 2 and the number text `1.0` are probed, while the
// integer 1 is not.
struct Traversal {
  std::string key;
  std::string target;
  json::Value max;
};

// A branch whose ontology is a list of entities, each with its methods and traversals, plus
// global methods; it answers every discovery request, and a test may replace any answer.
class Branch {
 public:
  // An entity's index key with its methods and outgoing traversals; describe() and the paths
  // answer are both derived from it.
  struct Entity {
    std::string key;
    std::vector<std::string> methods;  // method keys, verb "get" for the first
    std::vector<Traversal> traversals;
  };

  std::vector<Entity> entities;
  std::vector<std::string> global_methods;
  // Most keys per index page; a page that reaches the last entity carries a null cursor.
  std::size_t page_size = 100;
  // Replaces the answer of the n-th request (counted from 0) when it returns one.
  std::function<std::optional<Answer>(std::size_t n, std::string_view route, std::string_view lane,
                                      const json::Value& body)>
      script;

  // Each request in send order; its index is the `n` the script sees.
  std::vector<std::string> sent;  // "route lane body"
  // Clock handed to discovery through the channel; `sleeps` records each wait.
  testing::FakeSystem sys;

  // The request number is taken before the push, so the first request is 0. A script that returns
  // nullopt falls through to the default answer from the ontology.
  Channel channel() {
    return Channel{[this](std::string_view route, std::string_view lane, const json::Value& body) {
                     std::size_t n = sent.size();
                     sent.push_back(std::string(route) + " " + std::string(lane) + " " +
                                    json::write_compact(body));
                     if (script)
                       if (auto answer = script(n, route, lane, body)) return Result<Answer>(*answer);
                     return Result<Answer>(answer(route, body));
                   },
                   &sys};
  }

  // Discovery reads with `app-read`, and passing nullopt drops the write entry. The four target
  // texts reappear in the document's /target as org, project, instance and branch.
  Result<Outcome> run(std::optional<std::string> write_entry = "app-write") {
    return discovery::run(channel(), Inputs{"app-read", std::move(write_entry),
                                            state::SessionTargetState{"o", "p", "i", std::string("b")}});
  }

  // An entity's first method is its type-scoped default `get`; later ones are instance-scoped
  // `archive` methods, which the document puts on the write lane.
  static json::Value method_item(const std::string& key, bool first) {
    return json::Object{{"contract_fingerprint", "fp:" + key},
                        {"default", first},
                        {"key", key},
                        {"receiver", json::Object{{"scope", first ? "type" : "instance"}}},
                        {"result", json::Object{{"kind", "void"}}},
                        {"verb", first ? "get" : "archive"}};
  }

  // The consumer contracts key the identity and each method by kOwner and the key's name part,
  // e.g. `ontology/method/<owner>/Order.get`. Each method and traversal is pinned as `pin:<key>`,
  // and discovery copies these pins into the document.
  json::Value describe(const Entity& e) const {
    json::Object contracts{{"ontology/identity/" + std::string(kOwner) + "/" + name_of(e.key), "id:" + e.key}};
    json::Object method_pins;
    json::Array methods;
    for (std::size_t i = 0; i < e.methods.size(); ++i) {
      const std::string& m = e.methods[i];
      contracts.emplace("ontology/method/" + std::string(kOwner) + "/" + name_of(m), "pin:" + m);
      method_pins.emplace(m, "pin:" + m);
      methods.push_back(method_item(m, i == 0));
    }
    json::Object traversal_pins;
    json::Object traversals;
    for (const auto& t : e.traversals) {
      traversal_pins.emplace(t.key, "pin:" + t.key);
      traversals.emplace(t.key, json::Object{{"bounds", json::Object{{"max", t.max}, {"min", 0}}},
                                             {"target", json::Object{{"key", t.target}}}});
    }
    return json::Object{
        {"binding", kBinding},
        {"consumer", json::Object{{"contracts", std::move(contracts)},
                                  {"format", "velmora.semantic_consumer.v2"},
                                  {"identity", "id:" + e.key},
                                  {"methods", std::move(method_pins)},
                                  {"traversals", std::move(traversal_pins)}}},
        {"entity", json::Object{{"contract_fingerprint", "fp:" + e.key}, {"key", e.key}}},
        {"methods", std::move(methods)},
        {"traversals", std::move(traversals)}};
  }

  // Chooses the answer from the route and, for discover, from the body's `kind`. Both channel()
  // and scripts that alter a normal answer use it.
  Answer answer(std::string_view route, const json::Value& body) const {
    const std::string kind = body.find("kind") ? body.find("kind")->as_string() : "";
    if (route == "ontology/discover" && kind == "index") {
      // Skips to the entity named by `after` and starts just past it; an unknown cursor scans to
      // the end and yields an empty page.
      std::size_t from = 0;
      if (const json::Value* after = body.find("after"))
        while (from < entities.size() && entities[from].key != after->as_string()) ++from;
      if (body.find("after")) ++from;
      json::Array page;
      for (std::size_t i = from; i < entities.size() && page.size() < page_size; ++i)
        page.push_back(json::Object{{"key", entities[i].key}});
      json::Value next;
      // A cursor is set only while entities remain past this page, and it is then the page's last
      // key: with 203 entities the cursors are E099, E199, then null.
      if (from + page.size() < entities.size()) next = page.back().find("key")->as_string();
      return success(json::Object{{"binding", kBinding}, {"entities", std::move(page)}, {"next_after", next}});
    }
    if (route == "ontology/discover" && kind == "describe") {
      for (const auto& e : entities)
        if (e.key == body.find("entity")->as_string()) return success(describe(e));
      // An unknown entity is refused with 404.
      return refusal(404, "entity_unknown");
    }
    // Global methods have no receiver and use the verb `refresh`; the same list answers on either
    // lane.
    if (route == "ontology/discover" && kind == "methods") {
      json::Array items;
      for (const auto& m : global_methods)
        items.push_back(json::Object{{"contract_fingerprint", "fp:" + m},
                                     {"default", false},
                                     {"key", m},
                                     {"result", json::Object{{"kind", "void"}}},
                                     {"verb", "refresh"}});
      return success(json::Object{{"binding", kBinding}, {"methods", std::move(items)}});
    }
    // A single fixed hint page: one item lists `global/ops.refresh` with the lane `custom`, and
    // another has no methods. The null `next_cursor` ends hint paging.
    if (route == "disclosure")
      return success(j(R"({"items": [{"methods": [{"key": "global/ops.refresh", "lane": "custom"}]}, {"name": "x"}],
                           "next_cursor": null})"));
    // One section per requested method key, keyed `method:<key>`, holding its contract
    // fingerprint.
    if (route == "ontology/model") {
      json::Object sections;
      for (const json::Value& key : body.find("methods")->as_array())
        sections.emplace("method:" + key.as_string(),
                         json::Object{{"contract", json::Object{{"contract_fingerprint", "fp:" + key.as_string()},
                                                                {"key", key}}}});
      return success(json::Object{{"binding", kBinding}, {"sections", std::move(sections)}});
    }
    if (route == "ontology/paths") {
      // Every traversal between the two entities, as a step out of `from` under its own key or
      // into `from` under a name of the reverse, all on one relationship.
      const std::string from = body.find("from")->as_string();
      const std::string to = body.find("to")->as_string();
      json::Array steps;
      // A pair with no traversal between them still gets one path, with no steps.
      for (const auto& e : entities)
        for (const auto& t : e.traversals) {
          if (e.key == from && t.target == to)
            steps.push_back(json::Object{{"direction", "out"}, {"relationship", "rel"}, {"traversal", t.key}});
          if (t.target == from && e.key == to)
            steps.push_back(json::Object{{"direction", "in"}, {"relationship", "rel"},
                                         {"required_facets", json::Array{}}, {"traversal", "reverse-of:" + t.key}});
        }
      return success(json::Object{{"binding", kBinding},
                                  {"paths", json::Array{json::Value(json::Object{{"steps", std::move(steps)}})}}});
    }
    // Any other route or kind is refused with 400, so a request no test planned for shows up in
    // the outcome.
    return refusal(400, "unexpected");
  }
};

// Order has a default `get`, an `archive` and a to-many `lines`; Line has no methods and a to-one
// `order`. The global `x.shop.Line` contains Line's schema name, which exercises naming.
Branch shop() {
  Branch b;
  b.entities = {
      {"catalog/shop.Order", {"catalog/shop.Order.get", "catalog/shop.Order.archive"},
       {{"catalog/shop.Order.lines", "catalog/shop.Line", json::Value()}}},
      {"catalog/shop.Line", {}, {{"catalog/shop.Line.order", "catalog/shop.Order", json::Value(1)}}},
  };
  b.global_methods = {"global/ops.refresh", "global/x.shop.Line"};
  return b;
}

// Yields the assembled document. When discovery failed or returned something else, it records a
// test failure without aborting and returns the static null so the reference stays valid.
const json::Value& document(const Result<Outcome>& outcome) {
  static const json::Value kNone;
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().code);
  if (!outcome) return kNone;
  EXPECT_TRUE(std::holds_alternative<json::Value>(*outcome));
  return std::holds_alternative<json::Value>(*outcome) ? std::get<json::Value>(*outcome) : kNone;
}

// Flattens the three outcomes into one string: an error code, `answer <status>` for an answer
// discovery gave up on, or `document`.
std::string error_code(const Result<Outcome>& outcome) {
  if (!outcome) return outcome.error().code;
  if (auto* failed = std::get_if<FailedAnswer>(&*outcome)) return "answer " + std::to_string(failed->answer.status);
  return "document";
}

// The request list pins the order. It starts with one index page on the read lane without a
// binding, then a describe per entity and the methods list on the write entry. The methods list
// follows again on read, then one hint page and one model request for every method key in sorted
// order. Last comes a paths probe in each direction for the to-many pair, with max_hops 1.
TEST(Discovery, AsksInOrderAndAssemblesTheDocument) {
  Branch b = shop();
  auto outcome = b.run();
  const json::Value& doc = document(outcome);
  const std::string binding = R"({"composition":"c1","ontology":"o1"})";
  EXPECT_EQ(b.sent, (std::vector<std::string>{
                        R"(ontology/discover read {"kind":"index","limit":100})",
                        R"(ontology/discover write {"binding":)" + binding + R"(,"entity":"catalog/shop.Order","kind":"describe"})",
                        R"(ontology/discover write {"binding":)" + binding + R"(,"entity":"catalog/shop.Line","kind":"describe"})",
                        R"(ontology/discover write {"binding":)" + binding + R"(,"kind":"methods"})",
                        R"(ontology/discover read {"binding":)" + binding + R"(,"kind":"methods"})",
                        R"(disclosure read {"operation":"project","page":{"limit":100},"projection":"ontology","select":{"entities":["name"],"methods":["summary"]}})",
                        R"(ontology/model write {"entities":[],"methods":["catalog/shop.Order.archive","catalog/shop.Order.get","global/ops.refresh","global/x.shop.Line"]})",
                        R"(ontology/paths read {"binding":)" + binding + R"(,"from":"catalog/shop.Order","limit":20,"max_hops":1,"to":"catalog/shop.Line"})",
                        R"(ontology/paths read {"binding":)" + binding + R"(,"from":"catalog/shop.Line","limit":20,"max_hops":1,"to":"catalog/shop.Order"})",
                    }));
  EXPECT_EQ(json::write_compact(*json::pointer(doc, "/branch")),
            R"({"branch_id":"br","incarnation_id":"inc","instance_id":"inst","lineage_id":"lin"})");
  EXPECT_EQ(json::write_compact(*json::pointer(doc, "/target")),
            R"({"branch":"b","instance":"i","org":"o","project":"p"})");
  EXPECT_EQ(*json::pointer(doc, "/generated_at"), json::Value("2025-01-02T03:04:05Z"));
  EXPECT_EQ(*json::pointer(doc, "/entry"), json::Value("app-read"));
  EXPECT_EQ(*json::pointer(doc, "/write_entry"), json::Value("app-write"));
  EXPECT_EQ(*json::pointer(doc, "/format"), json::Value("velmora.ontology.schema.v1"));
  EXPECT_EQ(*json::pointer(doc, "/consumer"), json::Value("velmora.semantic_consumer.v2"));
  EXPECT_EQ(*json::pointer(doc, "/generator"), json::Value("velmora-cli 0.1.0"));

  // The reverse of the to-many traversal; the to-one traversal is not probed; no target keys.
  EXPECT_EQ(json::write_compact(*json::pointer(doc, "/entities/shop.Order/traversals")),
            R"({"catalog/shop.Order.lines":{"description":null,"max":null,"min":0,"pin":"pin:catalog/shop.Order.lines","reverse":"reverse-of:catalog/shop.Order.lines","target":"shop.Line"}})");
  // `~1` escapes the `/` inside the traversal key; an unprobed traversal has a null reverse.
  EXPECT_EQ(*json::pointer(doc, "/entities/shop.Line/traversals/catalog~1shop.Line.order/reverse"), json::Value());

  // Entity methods: contract members merged, lanes from verb and read set, names.
  EXPECT_EQ(json::write_compact(*json::pointer(doc, "/entities/shop.Order/methods/shop.Order.get")),
            R"({"confirm":false,"contract":"fp:catalog/shop.Order.get","default":true,"description":null,)"
            R"("destructive":false,"inputs":{},"intent":null,"key":"catalog/shop.Order.get","lane":"read",)"
            R"("name":"Order.get","pin":"pin:catalog/shop.Order.get","receiver":"type","references":{},)"
            R"("result":{"kind":"void"},"system_id":")" + std::string(kOwner) +
                R"(","values":{},"variants":{},"verb":"get"})");
  // The lane follows the verb: `get` reads, `archive` writes.
  EXPECT_EQ(*json::pointer(doc, "/entities/shop.Order/methods/shop.Order.archive/lane"), json::Value("write"));
  // defaults maps each default verb to the method's schema name.
  EXPECT_EQ(*json::pointer(doc, "/entities/shop.Order/defaults/get"), json::Value("shop.Order.get"));

  // Global methods: under their short key; a name that is an entity's stays whole; the hint's lane.
  EXPECT_EQ(json::write_compact(*json::pointer(doc, "/methods/ops.refresh")),
            R"({"confirm":false,"contract":"fp:global/ops.refresh","default":false,"description":null,)"
            R"("destructive":false,"inputs":{},"intent":null,"key":"global/ops.refresh","lane":"custom",)"
            R"("name":"refresh","pin":null,"receiver":"global","references":{},"result":{"kind":"void"},)"
            R"("system_id":null,"values":{},"variants":{},"verb":"refresh"})");
  // Shortening would give `shop.Line`, an entity's schema name, so the whole short key is kept
  // instead.
  EXPECT_EQ(*json::pointer(doc, "/methods/x.shop.Line/name"), json::Value("x.shop.Line"));
  // It has no hint and a non-read verb, yet it reads, because the methods list answered on the
  // read lane puts it in the read set.
  EXPECT_EQ(*json::pointer(doc, "/methods/x.shop.Line/lane"), json::Value("read"));
  // No request was retried, so the clock never slept.
  EXPECT_TRUE(b.sys.sleeps.empty());
}

// 203 entities take three index pages. Each follow-up sends the previous page's last key together
// with the binding from the first answer.
TEST(Discovery, IndexPagesFollowTheCursorWithTheBinding) {
  Branch b;
  for (int i = 0; i < 203; ++i) {
    char key[32];
    // Three-digit padding keeps the keys in index order, so the cursors are E099 and E199.
    std::snprintf(key, sizeof key, "k/s.E%03d", i);
    b.entities.push_back({key, {}, {}});
  }
  auto outcome = b.run();
  EXPECT_EQ(document(outcome).find("entities")->size(), 203u);
  EXPECT_EQ(b.sent[0], R"(ontology/discover read {"kind":"index","limit":100})");
  EXPECT_EQ(b.sent[1], R"(ontology/discover read {"after":"k/s.E099","binding":{"composition":"c1","ontology":"o1"},"kind":"index","limit":100})");
  EXPECT_EQ(b.sent[2], R"(ontology/discover read {"after":"k/s.E199","binding":{"composition":"c1","ontology":"o1"},"kind":"index","limit":100})");
  // The fourth request is the first describe, so paging stopped after exactly three pages.
  EXPECT_TRUE(b.sent[3].starts_with(R"(ontology/discover write {"binding")")) << b.sent[3];
}

// A branch whose index answers are the given values, in order.
Branch indexed(std::vector<std::string> pages) {
  Branch b = shop();
  b.script = [pages](std::size_t n, std::string_view, std::string_view, const json::Value& body) -> std::optional<Answer> {
    if (n < pages.size() && body.find("kind")->as_string() == "index")
      return success(j(R"({"binding": {"composition": "c1", "ontology": "o1"}, )" + pages[n] + "}"));
    return std::nullopt;
  };
  return b;
}

TEST(Discovery, RefusesIndexPagesThatDoNotMoveForward) {
  // Each case breaks the index contract in one way: a cursor that is not the page's last key or
  // repeats the previous one, a cursor on an empty page, a wrong type, or a key seen before.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"cursor is not the last key", {R"("entities": [{"key": "a"}, {"key": "b"}], "next_after": "a")"}},
      {"cursor repeats the one sent", {R"("entities": [{"key": "a"}], "next_after": "a")",
                                       R"("entities": [{"key": "a2"}], "next_after": "a")"}},
      {"empty page with a cursor", {R"("entities": [], "next_after": "a")"}},
      {"cursor not text", {R"("entities": [{"key": "a"}], "next_after": 1)"}},
      {"entities not an array", {R"("entities": {}, "next_after": null)"}},
      {"entity without text key", {R"("entities": [{"key": 1}], "next_after": null)"}},
      {"key on two pages", {R"("entities": [{"key": "a"}], "next_after": "a")",
                            R"("entities": [{"key": "a"}], "next_after": null)"}},
      {"binding without composition", {R"("entities": [{"key": "a"}], "next_after": null, "x": 1)"}},
  };
  for (const auto& [name, pages] : cases) {
    Branch b = indexed(pages);
    // This case swaps in a script whose every answer lacks the composition in its binding.
    if (std::string_view(name) == "binding without composition")
      b.script = [](std::size_t, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
        return success(j(R"({"binding": {"ontology": "o1"}, "entities": [{"key": "a"}], "next_after": null})"));
      };
    auto outcome = b.run();
    EXPECT_EQ(error_code(outcome), "ontology_discovery_invalid") << name;
    // Discovery stops at the first bad page, so no request follows it.
    EXPECT_EQ(b.sent.size(), pages.size()) << name;
  }
}

TEST(Discovery, IndexPagingStopsAtItsBound) {
  // Each page brings one new key and announces another page, forever.
  Branch b = shop();
  b.script = [](std::size_t n, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
    const std::string key = "k/e" + std::to_string(n);
    return success(json::Object{{"binding", kBinding},
                                {"entities", json::Array{json::Value(json::Object{{"key", key}})}},
                                {"next_after", key}});
  };
  // The run is refused once the number of pages reaches kIndexPages, and no further request is
  // sent.
  EXPECT_EQ(error_code(b.run()), "ontology_discovery_invalid");
  EXPECT_EQ(b.sent.size(), kIndexPages);
}

// An index with no entities ends the run after that single request, with an input error.
TEST(Discovery, EmptyOntology) {
  Branch b;
  auto outcome = b.run();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().code, "ontology_empty");
  EXPECT_EQ(outcome.error().exit_kind, ExitKind::kInput);
  EXPECT_EQ(b.sent.size(), 1u);
}

// Request 0 fixes the identity. Each later answer on the chosen route comes back with the
// incarnation item of its control target changed, and discovery refuses the run.
TEST(Discovery, EveryAnswerMustKeepTheFirstIdentity) {
  for (std::string_view route : {"ontology/discover", "ontology/model", "ontology/paths"}) {
    Branch b = shop();
    const Branch model = shop();
    b.script = [route, model](std::size_t n, std::string_view r, std::string_view, const json::Value& body) -> std::optional<Answer> {
      if (n == 0 || r != route) return std::nullopt;
      auto answer = model.answer(r, body);
      json::Value doc = j(answer.body);
      // Only answers that have a control block are altered.
      if (doc.find("control")) doc.find("control")->set("target", json::Array{"inst", "lin", "br", "other"});
      answer.body = json::write_compact(doc);
      return answer;
    };
    auto outcome = b.run();
    EXPECT_EQ(error_code(outcome), "ontology_discovery_invalid") << route;
  }
}

// A 403 on the first describe, sent on the write entry, repeats that describe on the read lane.
// Every later write-lane request then goes to read as well.
TEST(Discovery, FirstDescribeFallsBackToTheReadLaneOnce) {
  Branch b = shop();
  b.script = [](std::size_t n, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
    if (n == 1) return refusal(403, "entry_denied");
    return std::nullopt;
  };
  auto outcome = b.run();
  ASSERT_EQ(error_code(outcome), "document");
  std::vector<std::string> lanes;
  // Keeps `route lane`, the text before the second space.
  for (const auto& s : b.sent) lanes.push_back(s.substr(0, s.find(' ', s.find(' ') + 1)));
  EXPECT_EQ(lanes, (std::vector<std::string>{"ontology/discover read", "ontology/discover write",
                                             "ontology/discover read", "ontology/discover read",
                                             "ontology/discover read", "disclosure read",
                                             "ontology/model read", "ontology/paths read",
                                             "ontology/paths read"}));
  // The read set is the one methods answer: a global method without hint or read verb reads.
  EXPECT_EQ(*json::pointer(std::get<json::Value>(*outcome), "/methods/x.shop.Line/lane"), json::Value("read"));

  // Here the first describe succeeded on write, so a 403 on the second one is not a fallback case.
  // The run stops with the refused answer after three requests.
  Branch second = shop();
  second.script = [](std::size_t n, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
    if (n == 2) return refusal(403, "entry_denied");
    return std::nullopt;
  };
  EXPECT_EQ(error_code(second.run()), "answer 403");
  EXPECT_EQ(second.sent.size(), 3u);
}

// 503 `interaction_target_unavailable` answers are retried with the same request after a
// five-second sleep on the injected clock.
TEST(Discovery, UnavailableTargetIsRetriedEveryFiveSecondsAtMost24Times) {
  Branch b = shop();
  b.script = [](std::size_t n, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
    if (n < 2) return refusal(503, "interaction_target_unavailable");
    return std::nullopt;
  };
  EXPECT_EQ(error_code(b.run()), "document");
  // The retry repeats the refused request unchanged.
  EXPECT_EQ(b.sent[0], b.sent[2]);
  EXPECT_EQ(b.sys.sleeps, (std::vector<std::chrono::nanoseconds>{5s, 5s}));

  Branch never = shop();
  never.script = [](std::size_t, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
    return refusal(503, "interaction_target_unavailable");
  };
  // A target that never becomes available gets 24 attempts with a sleep between each pair, so 23
  // sleeps, and then the last 503 answer is returned.
  EXPECT_EQ(error_code(never.run()), "answer 503");
  EXPECT_EQ(never.sent.size(), 24u);
  EXPECT_EQ(never.sys.sleeps.size(), 23u);

  Branch no_value = shop();
  no_value.script = [](std::size_t n, std::string_view, std::string_view, const json::Value&) -> std::optional<Answer> {
    if (n == 0) return Answer{200, R"({"control":{}})", json::Value()};
    return std::nullopt;
  };
  // A 200 without `value` counts as a failed answer at once, with no retry.
  EXPECT_EQ(error_code(no_value.run()), "answer 200");
  EXPECT_EQ(no_value.sent.size(), 1u);
}

// 2 entity methods plus 31 global ones make 33 keys. Sorted, the first model request holds 32 of
// them and the last key `g/m130` goes alone.
TEST(Discovery, MethodDescriptionsAreAskedInChunksOf32) {
  Branch b = shop();
  b.global_methods.clear();
  for (int i = 0; i < 31; ++i) b.global_methods.push_back("g/m" + std::to_string(100 + i));
  auto outcome = b.run();
  ASSERT_EQ(error_code(outcome), "document");
  std::vector<std::string> models;
  for (const auto& s : b.sent)
    if (s.starts_with("ontology/model")) models.push_back(s);
  ASSERT_EQ(models.size(), 2u);  // 2 entity methods and 31 global ones
  EXPECT_NE(models[0].find(R"("methods":["catalog/shop.Order.archive","catalog/shop.Order.get","g/m100",)"), std::string::npos);
  EXPECT_EQ(json::parse(models[0].substr(models[0].find('{')))->find("methods")->size(), 32u);
  EXPECT_EQ(models[1], R"(ontology/model write {"entities":[],"methods":["g/m130"]})");
}

TEST(Discovery, MethodsWithoutDescriptionAndDuplicateSchemaNamesAreRefused) {
  // A model answer without the requested sections leaves the methods undescribed and fails the
  // run.
  Branch missing = shop();
  missing.script = [](std::size_t, std::string_view route, std::string_view, const json::Value&) -> std::optional<Answer> {
    if (route == "ontology/model")
      return success(json::Object{{"binding", kBinding}, {"sections", json::Object{}}});
    return std::nullopt;
  };
  EXPECT_EQ(error_code(missing.run()), "ontology_discovery_invalid");

  Branch twins = shop();
  // `other/shop.Order` shares the schema name `shop.Order` with `catalog/shop.Order`, and the
  // clash refuses the run.
  twins.entities.push_back({"other/shop.Order", {}, {}});
  EXPECT_EQ(error_code(twins.run()), "ontology_discovery_invalid");
}

// With a cursor that grows by one letter each page, paging stops at 100 disclosure pages. With
// alternating cursors, the third page's cursor `A` was already seen, so paging stops at 3.
TEST(Discovery, HintPagingIsBounded) {
  // A cursor at the 100th page, and a cursor that comes back after another one.
  for (bool circle : {false, true}) {
    Branch b = shop();
    b.script = [circle](std::size_t, std::string_view route, std::string_view, const json::Value& body) -> std::optional<Answer> {
      if (route != "disclosure") return std::nullopt;
      const json::Value* cursor = json::pointer(body, "/page/cursor");
      std::string next = circle ? (cursor && cursor->as_string() == "A" ? "B" : "A")
                                : (cursor ? cursor->as_string() + "x" : "c");
      return success(json::Object{{"items", json::Array{}}, {"next_cursor", next}});
    };
    EXPECT_EQ(error_code(b.run()), "ontology_discovery_invalid") << circle;
    std::size_t pages = 0;
    for (const auto& s : b.sent) pages += s.starts_with("disclosure");
    EXPECT_EQ(pages, circle ? 3u : 100u);
  }
}

// Only an integer 1 skips the probes; the number text `1.0` is probed like 2, and each probe is
// two requests. Line's traversals are cleared so that only Order's can be probed.
TEST(Discovery, TraversalsAreProbedOnlyWhenToMany) {
  for (const auto& [max, probes] : {std::pair{json::Value(1), 0}, {json::Value::number_text("1.0"), 2},
                                    {json::Value(2), 2}}) {
    Branch b = shop();
    b.entities[1].traversals.clear();
    b.entities[0].traversals[0].max = max;
    ASSERT_EQ(error_code(b.run()), "document");
    int sent = 0;
    for (const auto& s : b.sent) sent += s.starts_with("ontology/paths");
    EXPECT_EQ(sent, probes) << json::write_compact(max);
  }

  // A forward answer without a step of that traversal: no reverse request.
  Branch b = shop();
  // With no path in the forward answer there is no reverse step, so only one paths request is
  // sent.
  b.script = [](std::size_t, std::string_view route, std::string_view, const json::Value&) -> std::optional<Answer> {
    if (route == "ontology/paths") return success(json::Object{{"binding", kBinding}, {"paths", json::Array{}}});
    return std::nullopt;
  };
  auto outcome = b.run();
  ASSERT_EQ(error_code(outcome), "document");
  int sent = 0;
  for (const auto& s : b.sent) sent += s.starts_with("ontology/paths");
  EXPECT_EQ(sent, 1);
}

}  // namespace
}  // namespace velmora::discovery::discovery_test
