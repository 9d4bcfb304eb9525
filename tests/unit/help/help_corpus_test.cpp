#include "help/help_corpus.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace velmora::help {
namespace {

// Headings that differ from the page title; every other body is headed by its title.
const std::map<std::string, std::string>& headings_other_than_title() {
  static const std::map<std::string, std::string> headings = {
      {"auth-access", "Application access entries"},
      {"templates", "Copyable offline templates"},
      {"branch-auth-setup", "Set up website signup and sign-in"},
      {"branch-auth-new", "Create a website Auth application with a bundle"},
      {"branch-composition", "Branch composition"},
      {"google", "Velmora connectors and Google accounts"},
      {"nlf", "NLF: named AI functions"},
      {"branch-interaction", "Branch interaction"},
      {"system-bundle", "Data and configuration bundles"},
      {"root", "Velmora"},
      {"exec", "Exec"},
      {"query", "JSON Query and Mutation"},
      {"system-model", "Branch disclosure"},
      {"subscriptions", "Subscriptions and observed events"},
      {"ontology-methods", "Ontology semantic methods"},
      {"ontology-interaction", "Native ontology interaction"},
      {"ontology-querying", "Count, filter and rank through ontology"},
      {"ontology-navigation", "Ontology facets and paths"},
      {"ontology-generate", "Generate a typed ontology schema"},
      {"run", "SQL Gateway"},
      {"run-batch", "Atomic SQL batches"},
      {"authority", "Identity, admission and data authority"},
      {"connect-app", "Connect an app to the selected branch"},
      {"gateway", "Governed interaction"},
      {"command.gateway.execute", "Direct Core Gateway execution"},
      {"system", "System authoring"},
      {"command.system.list", "System release inventory"},
      {"command.system.draft", "System drafts"},
      {"branch-filesystems", "Branch filesystems"},
      {"command.system.release", "Immutable system releases"},
      {"command.system.release.list", "Release list"},
      {"command.system.native", "System authoring"},
      {"command.system.release.withdraw", "Immutable system releases"},
      {"command.system.release.show", "Release show"},
      {"branch-auth", "Website Auth on a branch"},
      {"branch-auth-entra", "Microsoft Entra workforce federation"},
      {"branch-auth-provision", "Controlled account provisioning"},
      {"sdk-upgrades", "Upgrade to the canonical response API"},
      {"space-sdk", "Velmora TypeScript SDK"},
      {"branch-auth-troubleshooting", "Website Auth troubleshooting"},
      {"branch-dependencies", "Branch dependencies"},
      {"command.branch.compute.resources", "Branch compute resources"},
      {"command.branch.compute.resources.show", "Branch compute resources"},
      {"command.branch.compute.resources.set", "Branch compute resources"},
  };
  return headings;
}

TEST(HelpCorpus, InvariantsHoldForEveryPage) {
  ASSERT_EQ(std::size(kHelpPages), 86u);
  std::set<std::string_view> ids;
  for (const HelpPage& page : kHelpPages) EXPECT_TRUE(ids.insert(page.id).second) << page.id;

  for (const HelpPage& page : kHelpPages) {
    SCOPED_TRACE(std::string(page.id));
    for (std::string_view related : page.related) EXPECT_TRUE(ids.contains(related)) << related;
    EXPECT_FALSE(page.command_path.empty());
    EXPECT_FALSE(page.title.empty());

    auto other = headings_other_than_title().find(std::string(page.id));
    const std::string heading =
        other != headings_other_than_title().end() ? other->second : std::string(page.title);
    const std::string_view body = page.body();
    EXPECT_TRUE(body.starts_with("# " + heading + "\n")) << body.substr(0, 80);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\n');
    // More than the heading: every page says something.
    EXPECT_GT(body.size(), heading.size() + 100);
  }
}

TEST(HelpCorpus, KindsAreCountedAsTheTableGivesThem) {
  std::map<std::string_view, int> kinds;
  for (const HelpPage& page : kHelpPages) ++kinds[page.kind];
  const std::map<std::string_view, int> expected = {
      {"root", 1},      {"surface_index", 1}, {"surface", 29},       {"local_surface", 3},
      {"command", 21},  {"command_group", 3}, {"workflow", 12},      {"reference", 5},
      {"sdk", 5},       {"guide", 2},         {"operator_guide", 2}, {"concept", 1},
      {"troubleshooting", 1}};
  EXPECT_EQ(kinds, expected);
}

TEST(HelpCorpus, ExactlyThreeBodiesAreShared) {
  std::map<const std::string_view*, std::vector<std::string_view>> by_body;
  for (const HelpPage& page : kHelpPages) by_body[page.body_ref].push_back(page.id);
  std::set<std::vector<std::string_view>> shared;
  for (const auto& [body, pages] : by_body)
    if (pages.size() > 1) shared.insert(pages);
  const std::set<std::vector<std::string_view>> expected = {
      {"system", "command.system.native"},
      {"command.system.release", "command.system.release.withdraw"},
      {"command.branch.compute.resources", "command.branch.compute.resources.show",
       "command.branch.compute.resources.set"}};
  EXPECT_EQ(shared, expected);
  EXPECT_EQ(by_body.size(), 82u);
}

TEST(HelpCorpus, TableOrderAndLookup) {
  EXPECT_EQ(kHelpPages[0].id, "database-storage");
  EXPECT_EQ(kHelpPages[13].id, "root");
  EXPECT_EQ(kHelpPages[85].id, "api");
  ASSERT_NE(find_page("command.instance.delete_plan"), nullptr);
  EXPECT_EQ(find_page("command.instance.delete_plan")->title, "Velmora Instance Delete Plan");
  EXPECT_EQ(find_page("Database-Storage"), nullptr);
  EXPECT_EQ(find_page(""), nullptr);

  const HelpPage& root = *find_page("root");
  ASSERT_EQ(root.aliases.size(), 2u);
  EXPECT_EQ(root.aliases[0], "velmora help");
  EXPECT_EQ(root.aliases[1], "velmora --help");
  EXPECT_TRUE(find_page("command.branch.compute.resources.show")->aliases.empty());
}

TEST(HelpCorpus, SummaryHasSixMembersAndNoBody) {
  EXPECT_EQ(json::write_compact(page_summary(*find_page("version"))),
            R"({"aliases":["velmora help version","velmora cli version --help"],)"
            R"("command_path":["cli","version"],"id":"version","kind":"local_surface",)"
            R"("related":["update","install","surfaces"],"title":"Velmora Version"})");
}

}  // namespace
}  // namespace velmora::help
