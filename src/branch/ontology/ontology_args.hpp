#pragma once

#include "branch/ontology/ontology.hpp"
#include "branch/ontology/ontology_generate.hpp"
#include "cli/args.hpp"

// The command line of `branch ontology`: the query sub-commands, `predicate` and `generate`,
// each with its runner; the group typed alone prints its help page.
namespace velmora::ontology_args {

// Reading back the arguments of one sub-command from its matches.
ontology::EntityArgs entity_from(const args::Matches& matches);
ontology::PathsArgs paths_from(const args::Matches& matches);
ontology::PredicateArgs predicate_from(const args::Matches& matches);
ontology_generate::GenerateArgs generate_from(const args::Matches& matches);

// The `ontology` group, to mount below `branch`.
args::Command command();

}  // namespace velmora::ontology_args
