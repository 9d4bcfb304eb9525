/*
 * Provides a fake platform for `branch ontology generate` tests. The constructor serves the
 * session and answers admissions with either a grant on the fake platform or a redirect to
 * core_address. It also answers each discovery request according to its "kind", and leaves the
 * disclosure optional. The handlers capture this and read description, index_answer and
 * core_address only when a request arrives, so a test may change them between runs. generate
 * prepends the session and command words to the run.
 */
#include "support/ontology_branch.hpp"

#include "core/json.hpp"

namespace velmora::testing {

OntologyBranch::OntologyBranch(Use discovery) {
  core.serve_session();
  // Grants valid for ten minutes from the injected clock's time of each admission.
  core.platform.on("POST", CoreHome::admission_path(), [this](const RecordedRequest&) {
    // An empty core_address keeps the grants on the fake platform; otherwise admission_to gets
    // core_address with a trailing slash.
    if (core_address->empty()) return core.admission_answer("grant-tok-1", 600);
    return core.admission_to(*core_address + "/");
  });
  auto index = [this](const RecordedRequest& r) -> Answer {
    auto body = *json::parse(r.body);
    const std::string kind = body.find("kind")->as_string();
    // "index" answers with index_answer when a test set one, else one entity "catalog/shop.Order"
    // and a null next_after; "describe" gets describe(); any other kind gets an empty methods
    // list.
    if (kind == "index") {
      if (index_answer) return *index_answer;
      return CoreHome::lean_answer(std::string(R"({"binding":)") + kBinding +
                                   R"(,"entities":[{"key":"catalog/shop.Order"}],"next_after":null})");
    }
    if (kind == "describe") return CoreHome::lean_answer(describe());
    return CoreHome::lean_answer(std::string(R"({"binding":)") + kBinding + R"(,"methods":[]})");
  };
  core.platform.on("POST", CoreHome::interaction_path("ontology/discover"), index, discovery);
  // A generation whose discovery fails never asks for the disclosure.
  core.platform.on("POST", CoreHome::interaction_path("disclosure"),
                   CoreHome::lean_answer(R"({"items":[],"next_cursor":null})"), Use::kOptional);
}

std::string OntologyBranch::describe() const {
  return std::string(R"({"binding":)") + kBinding +
         R"(,"consumer":{"format":"velmora.semantic_consumer.v2","identity":"idpin","contracts":{"ontology/identity/)" +
         kOwner + R"(/Order":"idpin"}},"entity":{"key":"catalog/shop.Order","description":)" +
         json::quote(*description) + "}}";
}

Run OntologyBranch::generate(std::vector<std::string> words) {
  words.insert(words.begin(), {"--session", "s1", "branch", "ontology", "generate"});
  return core.home.run(std::move(words));
}

}  // namespace velmora::testing
