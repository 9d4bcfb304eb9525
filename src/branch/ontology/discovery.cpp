/*
 * Generates an ontology schema document from a sequence of Core interactions made over a Channel.
 * discover() resolves the session target and refuses control characters in its keys. A
 * Conversation then runs fixed steps: page the entity index, describe each entity, list the global
 * methods, page method hints from disclosure, fetch method descriptions in chunks, complete the
 * entity and global method records, look up reverse traversals, and assemble the document. After
 * the first index page, every checked answer must repeat that page's binding and target. An answer
 * that ends discovery is kept and returned as a FailedAnswer, not as an error.
 */
#include "branch/ontology/discovery.hpp"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "branch/ontology/entity_schema.hpp"
#include "branch/ontology/json_read.hpp"
#include "branch/ontology/ontology_generate_methods.hpp"
#include "branch/ontology/schema_module.hpp"
#include "core/ids.hpp"
#include "core/input.hpp"
#include "net/cli_session.hpp"
#include "net/http.hpp"

namespace velmora::discovery {

namespace {

using entity_schema::invalid_discovery;
using json_read::at;
using json_read::text;

// Core routes used by the conversation. An answer whose error code is kUnavailable is retried
// rather than ending discovery.
constexpr std::string_view kDiscover = "ontology/discover";
constexpr std::string_view kModel = "ontology/model";
constexpr std::string_view kPaths = "ontology/paths";
constexpr std::string_view kDisclosure = "disclosure";
constexpr std::string_view kUnavailable = "interaction_target_unavailable";

using Map = json::Object;
using KeySet = std::set<std::string, std::less<>>;

// Internal marker of an answer that ended discovery; the answer itself waits in the
// conversation and never leaves as an error.
constexpr std::string_view kStopped = "ontology_discovery_stopped";

// The "key" text of every item of a list, each item under its key (later ones replace
// earlier ones). An item without a text key refuses the whole list.
Result<void> keyed_items(const json::Value& list, Map& into) {
  // A non-array refuses the list. Items inserted before a refused item stay in into.
  if (!list.is_array()) return fail(invalid_discovery());
  for (const json::Value& item : list.as_array()) {
    const std::string* key = text(at(item, "key"));
    if (!key) return fail(invalid_discovery());
    into.insert_or_assign(*key, item);
  }
  return {};
}

// {"branch_id", "incarnation_id", "instance_id", "lineage_id"} from the target's items 2, 3,
// 0 and 1; a missing item reads as null.
json::Value branch_identity(const json::Value& target) {
  // Item i of the target array, or null when the target is not an array or is shorter. For [a, b,
  // c, d] this gives instance a, lineage b, branch c and incarnation d.
  auto item = [&](std::size_t i) {
    return target.is_array() && i < target.as_array().size() ? target.as_array()[i] : json::Value();
  };
  return json::Object{{"branch_id", item(2)},
                      {"incarnation_id", item(3)},
                      {"instance_id", item(0)},
                      {"lineage_id", item(1)}};
}

// Single-use driver: the steps of discover() fill the members in order, and each step reads what
// earlier steps stored.
class Conversation {
 public:
  Conversation(const Channel& channel, const Inputs& inputs) : channel_(channel), inputs_(inputs) {}

  // failed_ is tested first because call stores the answer and then returns the internal kStopped
  // error. A stopped discovery therefore surfaces as the stored answer, and kStopped itself is
  // never returned.
  Result<Outcome> run() {
    auto document = discover();
    if (failed_) return Outcome{FailedAnswer{std::move(*failed_)}};
    if (!document) return fail(std::move(document.error()));
    return Outcome{std::move(*document)};
  }

 private:
  // One interaction with its retries: the answer's JSON on success; otherwise the answer is
  // kept as the one that ended discovery.
  Result<json::Value> call(std::string_view route, std::string_view lane, const json::Value& body) {
    // Each pass sends once. Only an "interaction_target_unavailable" code is retried, after
    // kRetryPause, so at most kAttempts sends are made.
    for (int attempt = 0;; ++attempt) {
      auto answer = channel_.send(route, lane, body);
      // A transport failure is returned as it is and is not stored in failed_.
      if (!answer) return fail(std::move(answer.error()));
      json::Value doc = answer->value();
      // When the answer carries no parsed value, the raw body is parsed. A body that fails to
      // parse leaves doc null, so the answer counts as failed.
      if (doc.is_null())
        if (auto parsed = json::parse(answer->body)) doc = std::move(*parsed);
      // Success needs a 2xx status and an object with a "value" member. Anything else stops
      // discovery.
      if (http::is_success(answer->status) && doc.is_object() && doc.find("value"))
        return doc;
      if (json_read::text_is(at(doc, {"error", "code"}), kUnavailable) && attempt + 1 < kAttempts) {
        channel_.sys->sleep(kRetryPause);
        continue;
      }
      // The answer is kept for run() to report. The error only marks the stop.
      failed_ = std::move(*answer);
      return fail(CliError(std::string(kStopped), "", 0, ExitKind::kRemote));
    }
  }

  // A call whose answer must keep the discovery's identity.
  Result<json::Value> checked_call(std::string_view route, std::string_view lane,
                                   const json::Value& body) {
    auto answer = call(route, lane, body);
    if (!answer) return answer;
    // Refuses an answer whose binding or target differs from the one recorded by index().
    if (auto same = same_discovery(*answer, binding_, target_); !same)
      return fail(std::move(same.error()));
    return answer;
  }

  Result<json::Value> discover() {
    // The order matters. index() records binding_ and target_ for every later check.
    // describe_all() settles lane_ before the method steps use it. Descriptions need both the
    // entity-disclosed and the global method keys. document() erases the "target_key" members that
    // reverse_traversals() reads, so it runs last.
    if (auto ok = index(); !ok) return fail(std::move(ok.error()));
    // An index with no entities ends as an input error with status 400, before any describe is
    // sent.
    if (entities_.empty())
      return fail(CliError("ontology_empty",
                           "The selected branch discloses no ontology entities to this caller", 400,
                           ExitKind::kInput));
    if (auto ok = describe_all(); !ok) return fail(std::move(ok.error()));
    if (auto ok = global_method_items(); !ok) return fail(std::move(ok.error()));
    if (auto ok = method_hints(); !ok) return fail(std::move(ok.error()));
    if (auto ok = method_descriptions(); !ok) return fail(std::move(ok.error()));
    if (auto ok = entity_methods(); !ok) return fail(std::move(ok.error()));
    auto methods = global_method_map();
    if (!methods) return fail(std::move(methods.error()));
    if (auto ok = reverse_traversals(); !ok) return fail(std::move(ok.error()));
    return document(std::move(*methods));
  }

  // ----- the entity index -----

  Result<void> index() {
    // The first page carries no binding, because the binding is only learned from this page's
    // answer.
    json::Value body = json::Object{{"kind", "index"}, {"limit", kPageLimit}};
    KeySet seen;
    KeySet cursors;
    for (std::size_t page = 1;; ++page) {
      auto answer = call(kDiscover, "read", body);
      if (!answer) return fail(std::move(answer.error()));
      // The first page supplies the reference values, so its own same_discovery check compares it
      // with itself but still requires text "composition" and "ontology" members.
      if (page == 1) {
        binding_ = at(*answer, {"value", "binding"});
        target_ = at(*answer, {"control", "target"});
      }
      if (auto same = same_discovery(*answer, binding_, target_); !same)
        return fail(std::move(same.error()));
      const json::Value& listed = at(*answer, {"value", "entities"});
      if (!listed.is_array()) return fail(invalid_discovery());
      for (const json::Value& item : listed.as_array()) {
        const std::string* key = text(at(item, "key"));
        // A key missing, or seen on any earlier page, refuses the whole index.
        if (!key || !seen.insert(*key).second) return fail(invalid_discovery());
        entities_.push_back(item);
      }

      const json::Value& next = at(*answer, {"value", "next_after"});
      // A null "next_after" is the only normal end of paging.
      if (next.is_null()) return {};
      // The cursor must be this page's last key and move forward: never empty, never one
      // already sent, and never beyond the page bound.
      const std::string* cursor = text(next);
      // The cursor must be text and equal the last listed key. It may not repeat an earlier
      // cursor. A page that reaches kIndexPages and still has a next cursor refuses discovery.
      if (!cursor || listed.as_array().empty() ||
          !(at(listed.as_array().back(), "key") == next) || !cursors.insert(*cursor).second ||
          page >= kIndexPages)
        return fail(invalid_discovery());
      body = json::Object{
          {"after", next}, {"binding", binding_}, {"kind", "index"}, {"limit", kPageLimit}};
    }
  }

  // ----- entity descriptions -----

  Result<void> describe_all() {
    for (const json::Value& indexed : entities_) {
      const json::Value& key = at(indexed, "key");
      json::Value body =
          json::Object{{"binding", binding_}, {"entity", key}, {"kind", "describe"}};
      // lane_ starts as "write". A write-lane describe is tried first.
      auto answer = call(kDiscover, lane_, body);
      // The caller may not hold the write entry: the first describe settles the lane.
      if (!answer && failed_ && entity_map_.empty() && lane_ == "write") {
        failed_.reset();
        lane_ = "read";
        answer = call(kDiscover, lane_, body);
      }
      if (!answer) return fail(std::move(answer.error()));
      if (auto same = same_discovery(*answer, binding_, target_); !same)
        return fail(std::move(same.error()));
      const json::Value& value = at(*answer, "value");
      // The described entity must be the one that was asked for.
      if (!(at(value, {"entity", "key"}) == key)) return fail(invalid_discovery());

      auto described = entity_schema::entity(value);
      if (!described) return fail(std::move(described.error()));
      // Methods an entity discloses are merged into disclosed_ by key. A later entity replaces an
      // earlier item with the same key.
      if (const json::Value& methods = at(value, "methods"); methods.is_array())
        if (auto ok = keyed_items(methods, disclosed_); !ok) return ok;
      auto [name, record] = std::move(*described);
      // Two entities that produce the same record name refuse discovery.
      if (!entity_map_.emplace(std::move(name), std::move(record)).second)
        return fail(invalid_discovery());
    }
    return {};
  }

  // ----- global methods, hints and descriptions -----

  Result<Map> global_methods(std::string_view lane) {
    auto answer =
        checked_call(kDiscover, lane, json::Object{{"binding", binding_}, {"kind", "methods"}});
    if (!answer) return fail(std::move(answer.error()));
    Map items;
    if (auto ok = keyed_items(at(*answer, {"value", "methods"}), items); !ok)
      return fail(std::move(ok.error()));
    return items;
  }

  Result<void> global_method_items() {
    auto items = global_methods(lane_);
    if (!items) return fail(std::move(items.error()));
    global_items_ = std::move(*items);
    // On the read lane, the global methods already are the read set. Otherwise a second listing on
    // "read" tells which method keys a read caller sees. That flag is passed to the contract of
    // each method.
    if (lane_ == "read") {
      for (const auto& [key, item] : global_items_) read_set_.insert(key);
      return {};
    }
    auto read_items = global_methods("read");
    if (!read_items) return fail(std::move(read_items.error()));
    for (const auto& [key, item] : *read_items) read_set_.insert(key);
    return {};
  }

  Result<void> method_hints() {
    std::optional<std::string> cursor;
    KeySet cursors;
    for (std::size_t page = 1;; ++page) {
      // Hint pages follow "next_cursor" and are sent through disclosure without the binding check.
      json::Object paging{{"limit", kPageLimit}};
      if (cursor) paging.emplace("cursor", *cursor);
      json::Value body = json::Object{
          {"operation", "project"},
          {"page", std::move(paging)},
          {"projection", "ontology"},
          {"select", json::Object{{"entities", json::Array{"name"}},
                                  {"methods", json::Array{"summary"}}}}};
      auto answer = call(kDisclosure, "read", body);
      if (!answer) return fail(std::move(answer.error()));
      const json::Value& items = at(*answer, {"value", "items"});
      if (!items.is_array()) return fail(invalid_discovery());
      for (const json::Value& item : items.as_array())
        if (const json::Value& methods = at(item, "methods"); methods.is_array())
          if (auto ok = keyed_items(methods, hints_); !ok) return ok;

      const json::Value& next = at(*answer, {"value", "next_cursor"});
      if (next.is_null()) return {};
      // A cursor seen before would page in a circle.
      const std::string* text_cursor = text(next);
      // A non-text cursor, a repeated cursor, or reaching kHintPages with more pages still left
      // refuses discovery.
      if (!text_cursor || !cursors.insert(*text_cursor).second || page >= kHintPages)
        return fail(invalid_discovery());
      cursor = *text_cursor;
    }
  }

  Result<void> method_descriptions() {
    // Global items replace entity-disclosed items with the same key. The keys are then requested
    // in map order.
    for (const auto& [key, item] : global_items_) disclosed_.insert_or_assign(key, item);
    std::vector<std::string> keys;
    for (const auto& [key, item] : disclosed_) keys.push_back(key);
    // Keys are requested kModelChunk at a time. If that were 2, five keys would go as [0,2), [2,4)
    // and [4,5).
    for (std::size_t from = 0; from < keys.size(); from += kModelChunk) {
      std::vector<std::string> chunk(keys.begin() + static_cast<std::ptrdiff_t>(from),
                                     keys.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(keys.size(), from + kModelChunk)));
      auto answer = checked_call(
          kModel, lane_, json::Object{{"entities", json::Array{}}, {"methods", json::Value(chunk)}});
      if (!answer) return fail(std::move(answer.error()));
      const json::Value& sections = at(*answer, {"value", "sections"});
      // A key without an object section under "method:" + key is simply skipped here. complete()
      // later refuses that method because its description is missing.
      for (const std::string& key : chunk)
        if (const json::Value& section = at(sections, "method:" + key); section.is_object())
          descriptions_.insert_or_assign(key, section);
    }
    return {};
  }

  // ----- method records -----

  // The contract members of method `key`, written into its record.
  Result<void> complete(const std::string& key, json::Value& record) {
    // Both the description and the disclosed item are required, while the hint is optional. The
    // read flag comes from read_set_.
    auto description = descriptions_.find(key);
    auto disclosed = disclosed_.find(key);
    if (description == descriptions_.end() || disclosed == disclosed_.end())
      return fail(invalid_discovery());
    auto hint = hints_.find(key);
    auto members = ontology_generate_methods::contract(
        disclosed->second, description->second, hint == hints_.end() ? nullptr : &hint->second,
        read_set_.contains(key));
    if (!members) return fail(std::move(members.error()));
    // Contract members are written onto the record, replacing members with the same name.
    for (auto& [name, value] : members->as_object()) record.set(name, value);
    return {};
  }

  Result<void> entity_methods() {
    for (auto& [name, record] : entity_map_) {
      json::Value& methods = *record.find("methods");
      for (auto& [entry_key, entry] : methods.as_object())
        if (auto ok = complete(json_read::text_or_empty(at(entry, "key")), entry); !ok) return ok;
      // Entity methods are named with no names reserved.
      ontology_generate_methods::name_methods(methods.as_object(), {});
    }
    return {};
  }

  Result<json::Object> global_method_map() {
    json::Object methods;
    for (const auto& [key, item] : global_items_) {
      // Global methods have no pin or system id, and their receiver is "global". The default and
      // verb are copied from the listed item.
      json::Value record = json::Object{{"default", at(item, "default")},
                                        {"key", key},
                                        {"pin", nullptr},
                                        {"receiver", "global"},
                                        {"system_id", nullptr},
                                        {"verb", at(item, "verb")}};
      if (auto ok = complete(key, record); !ok) return fail(std::move(ok.error()));
      // Records are keyed by short_name. Two keys with the same short name leave only the later
      // one.
      methods.insert_or_assign(ontology_generate_methods::short_name(key), std::move(record));
    }
    // "$schema" and every entity name are handed to name_methods as taken names for the global
    // method map.
    KeySet taken{"$schema"};
    for (const auto& [name, record] : entity_map_) taken.insert(name);
    ontology_generate_methods::name_methods(methods, taken);
    return methods;
  }

  // ----- reverse traversals -----

  Result<json::Value> paths(const json::Value& from, const json::Value& to) {
    // A single-hop path query between two entity keys, with the binding checked on the answer.
    return checked_call(kPaths, "read",
                        json::Object{{"binding", binding_},
                                     {"from", from},
                                     {"limit", kPathLimit},
                                     {"max_hops", 1},
                                     {"to", to}});
  }

  Result<void> reverse_traversals() {
    for (auto& [name, record] : entity_map_) {
      const json::Value from = at(record, "key");
      json::Value& traversals = *record.find("traversals");
      for (auto& [key, traversal] : traversals.as_object()) {
        const json::Value& max = at(traversal, "max");
        // Traversals whose "max" is the number text exactly "1" get no reverse lookup. A text "1",
        // or "1.0", is still looked up.
        if (max.is_number() && max.number_text_ref() == "1") continue;
        const json::Value to = at(traversal, "target_key");
        auto forward = paths(from, to);
        if (!forward) return fail(std::move(forward.error()));
        const json::Value* step = nullptr;
        // The first forward step named by this traversal's key is the one whose relationship is
        // reversed.
        for (const json::Value* s : steps(*forward))
          if (json_read::text_is(at(*s, "traversal"), key)) {
            step = s;
            break;
          }
        // A traversal with no matching forward step keeps no "reverse", and this is not an error.
        if (!step) continue;
        const json::Value& facets = at(*step, "required_facets");
        // The way back ends at the first required facet's key when there is one, and otherwise at
        // the entity itself.
        json::Value back_to = from;
        if (facets.is_array() && !facets.as_array().empty())
          back_to = at(facets.as_array().front(), "key");
        auto reverse = paths(to, back_to);
        if (!reverse) return fail(std::move(reverse.error()));
        for (const json::Value* s : steps(*reverse)) {
          // The first step back on the same relationship but in a different direction names the
          // reverse traversal.
          if (at(*s, "relationship") == at(*step, "relationship") &&
              !(at(*s, "direction") == at(*step, "direction"))) {
            traversal.set("reverse", at(*s, "traversal"));
            break;
          }
        }
      }
    }
    return {};
  }

  // ----- the document -----

  json::Value document(json::Object methods) {
    // "target_key" was needed only by reverse_traversals, so it is dropped from every traversal
    // only now.
    for (auto& [name, record] : entity_map_)
      for (auto& [key, traversal] : record.find("traversals")->as_object())
        traversal.erase("target_key");
    const state::SessionTargetState& t = inputs_.target;
    // An absent write entry or branch is written as null, so the members are always present.
    json::Value write_entry =
        inputs_.write_entry ? json::Value(*inputs_.write_entry) : json::Value();
    json::Value branch = t.branch ? json::Value(*t.branch) : json::Value();
    return json::Object{
        {"binding", binding_},
        {"branch", branch_identity(target_)},
        {"consumer", schema_module::kConsumer},
        {"entities", std::move(entity_map_)},
        {"entry", inputs_.entry},
        {"format", schema_module::kFormat},
        {"generated_at", ids::timestamp(channel_.sys->now())},
        {"generator", schema_module::kGenerator},
        {"methods", std::move(methods)},
        {"target", json::Object{{"branch", std::move(branch)},
                                {"instance", t.instance},
                                {"org", t.org},
                                {"project", t.project}}},
        {"write_entry", std::move(write_entry)},
    };
  }

  // References held for the whole run. run() builds the Conversation as a temporary, so the
  // channel and inputs outlive it.
  const Channel& channel_;
  const Inputs& inputs_;
  // Set by call when an answer ends discovery. It is cleared only by the write-to-read fallback.
  std::optional<Answer> failed_;
  json::Value binding_;
  json::Value target_;
  std::vector<json::Value> entities_;  // index entities in arrival order
  std::string lane_ = "write";
  Map entity_map_;
  Map disclosed_;
  Map global_items_;
  // Keys of the global methods that a read-lane caller sees.
  KeySet read_set_;
  Map hints_;
  Map descriptions_;
};

// The target keys are shown in the module's comment line, which a line break would end. The
// session's key checks let white space around a key through, line breaks included, so a key
// with a control character is refused here, before any conversation.
Result<void> control_free_target(const state::SessionTargetState& target) {
  // The branch is optional, and an absent one is skipped by the null pointer.
  const std::pair<const char*, const std::string*> keys[] = {
      {"org", &target.org},
      {"project", &target.project},
      {"instance", &target.instance},
      {"branch", target.branch ? &*target.branch : nullptr}};
  // The code is named after the field, so a bad project gives "project_invalid" with status 400.
  for (const auto& [field, key] : keys)
    if (key && input::has_control(*key))
      return fail(CliError(std::string(field) + "_invalid", "CLI state name is invalid", 400,
                           ExitKind::kUsage)
                      .with_detail("field", field)
                      .with_detail("reason", "contains control characters"));
  return {};
}

}  // namespace

// The binding itself must hold text "composition" and "ontology" members. The answer's binding and
// target must equal the recorded ones exactly.
Result<void> same_discovery(const json::Value& answer, const json::Value& binding,
                            const json::Value& target) {
  if (!text(at(binding, "composition")) || !text(at(binding, "ontology")) ||
      !(at(answer, {"value", "binding"}) == binding) || !(at(answer, {"control", "target"}) == target))
    return fail(invalid_discovery());
  return {};
}

// Flattens the steps of every path in order, skipping non-array "paths" and "steps". The pointers
// point into answer and stay valid only while answer lives.
std::vector<const json::Value*> steps(const json::Value& answer) {
  std::vector<const json::Value*> out;
  const json::Value& paths = at(answer, {"value", "paths"});
  if (!paths.is_array()) return out;
  for (const json::Value& path : paths.as_array()) {
    const json::Value& list = at(path, "steps");
    if (!list.is_array()) continue;
    for (const json::Value& step : list.as_array()) out.push_back(&step);
  }
  return out;
}

Result<Outcome> run(const Channel& channel, const Inputs& inputs) {
  return Conversation(channel, inputs).run();
}

Result<Outcome> discover(runtime::Runtime& rt, std::string entry,
                         std::optional<std::string> write_entry) {
  // The target is resolved and its keys are checked before the first interaction, so a bad key
  // never reaches Core.
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  if (auto ok = control_free_target(*target); !ok) return fail(std::move(ok.error()));
  // Every send goes through raw_with_detail with the "schema" detail. The channel also carries the
  // runtime's system for sleeping and the clock.
  Channel channel{
      [&rt](std::string_view route, std::string_view lane, const json::Value& body) {
        return core_transport::raw_with_detail(rt, route, lane, body, {"schema"});
      },
      &rt.system()};
  return run(channel, Inputs{std::move(entry), std::move(write_entry), std::move(*target)});
}

}  // namespace velmora::discovery
