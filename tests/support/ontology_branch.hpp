#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/core_platform.hpp"
#include "support/temp_dir.hpp"

// A branch whose Core discloses one ontology entity, for `branch ontology generate`: the
// session, admissions and the whole discovery conversation on the fake platform.
namespace velmora::testing {

struct OntologyBranch {
  static constexpr const char* kOwner = "0190a0b0-0000-7000-8000-000000000001";
  static constexpr const char* kBinding = R"({"composition":"c1","ontology":"o1"})";

  CoreHome core;
  test_support::TempDir files;  // where the modules go
  // The entity's description text, which a test may change between runs.
  std::shared_ptr<std::string> description = std::make_shared<std::string>("An order");
  std::shared_ptr<Answer> index_answer;  // replaces the index answers when set
  // Where the grants send Core requests, when not to the fake platform (such as an address
  // where nothing listens).
  std::shared_ptr<std::string> core_address = std::make_shared<std::string>();

  // `discovery`: whether the discovery conversation must take place.
  explicit OntologyBranch(Use discovery = Use::kRequired);

  // The value of the answer that describes the entity.
  std::string describe() const;

  // `velmora --session s1 branch ontology generate <words...>`.
  Run generate(std::vector<std::string> words);
};

}  // namespace velmora::testing
