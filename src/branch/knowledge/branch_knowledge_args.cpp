/*
 * Builds the `branch knowledge` command tree and turns each parsed invocation into one Knowledge
 * operation, which it hands to branch_knowledge for checking and sending. Reads, category creation
 * and archiving travel wrapped on the "read" or "write" lane. Publication and reconciliation go
 * unwrapped. `browse` and `search` share one option set through add_browse, and the parsed search
 * args embed the browse args, so both inputs judge their filters the same way. The groups
 * "category" and "document", and "knowledge" itself, render the help topic when typed without a
 * subcommand.
 */
#include "branch/knowledge/branch_knowledge_args.hpp"

#include <string_view>
#include <utility>

#include "branch/knowledge/branch_knowledge.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::branch_knowledge_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

// Parses as an unsigned 32-bit number and carries a default text, so value_u32 finds a value even
// when the option is absent; an absent "--limit" on browse reads as 25.
Arg u32_option(std::string name, std::string value_name, std::uint32_t default_value) {
  return Arg::option(std::move(name), std::move(value_name))
      .with_parser(ValueParser::u32())
      .with_default(std::to_string(default_value));
}

// "--tag" may repeat and is stored under the id "tags", the id that
// BranchKnowledgeBrowseArgs::from reads back. Ranges and blank texts are not judged here;
// browse_input judges them later.
void add_browse(Command& c) {
  c.arg(Arg::option("tag", "TAGS").with_id("tags").repeatable());
  c.arg(Arg::option("category", "CATEGORY"));
  c.arg(Arg::option("origin", "ORIGIN"));
  c.arg(Arg::option("audience", "AUDIENCE"));
  c.arg(Arg::option("locale", "LOCALE"));
  c.arg(u32_option("limit", "LIMIT", kDefaultPageLimit));
  c.arg(u32_option("offset", "OFFSET", 0));
  c.arg(Arg::option("cursor", "CURSOR"));
}

// The QUERY positional is read back as "query". Each "--fields" value is split at commas, so
// "--fields a,b --fields c" yields three fields. The browse options follow.
Command search_command() {
  Command search("search");
  search.arg(Arg::positional("QUERY").is_required());
  search.arg(Arg::option("fields", "FIELDS").repeatable().delimited_by(','));
  add_browse(search);
  return search;
}

Command browse_command() {
  Command browse("browse");
  add_browse(browse);
  return browse;
}

// A command taking one required DOCUMENT_KEY positional, which document_key_input reads back as
// "document_key".
Command document_key(std::string word) {
  Command c(std::move(word));
  c.arg(Arg::positional("DOCUMENT_KEY").is_required());
  return c;
}

// Only adds the body options; a missing or non-object body is refused later by required_body, not
// by the parser.
Command with_body(std::string word) {
  Command c(std::move(word));
  args::JsonBodyArgs::add_to(c);
  return c;
}

using args::Invocation;
using Output = Result<output::CommandOutput>;
namespace bk = branch_knowledge;

Output knowledge_help(const Invocation&) { return help::render_topic({"branch", "knowledge"}); }

// Gives the {"document_key": K} input shared by read, related and archive.
json::Value document_key_input(const Matches& m) {
  return json::Value(json::Object{{"document_key", args::required_value(m, "document_key")}});
}

// The body of a write, required and an object.
Result<json::Value> body_input(const Invocation& inv) {
  return bk::required_body(args::JsonBodyArgs::from(inv.matches), inv.stdin_text);
}

}  // namespace

BranchKnowledgeBrowseArgs BranchKnowledgeBrowseArgs::from(const Matches& m) {
  // Both numbers carry defaults, so they are always present.
  return {m.values("tags"), m.value("category"), m.value("origin"), m.value("audience"),
          m.value("locale"), m.value_u32("limit").value_or(0), m.value_u32("offset").value_or(0),
          m.value("cursor")};
}

// The browse part is built from the same matches, so a search input starts from the checked browse
// input.
BranchKnowledgeSearchArgs BranchKnowledgeSearchArgs::from(const Matches& m) {
  return {args::required_value(m, "query"), m.values("fields"), BranchKnowledgeBrowseArgs::from(m)};
}

args::Command command() {
  Command knowledge("knowledge");
  // The input Result is passed on without a check here; wrapped builds a request only from an
  // input that passed its checks, and otherwise send receives its error.
  knowledge.subcommand(search_command().runs([](const Invocation& inv) {
    auto input = bk::search_input(BranchKnowledgeSearchArgs::from(inv.matches));
    return bk::send(inv.rt, bk::wrapped("knowledge.search", "read", std::move(input)));
  }));
  knowledge.subcommand(browse_command().runs([](const Invocation& inv) {
    auto input = bk::browse_input(BranchKnowledgeBrowseArgs::from(inv.matches));
    return bk::send(inv.rt, bk::wrapped("knowledge.browse", "read", std::move(input)));
  }));
  knowledge.subcommand(document_key("read").runs([](const Invocation& inv) {
    return bk::send(inv.rt, bk::wrapped("knowledge.read", "read", document_key_input(inv.matches)));
  }));
  // `related` has its own "--limit" with a default of 8, added to the document key input without
  // any range check.
  Command related = document_key("related");
  related.arg(u32_option("limit", "LIMIT", kDefaultRelatedLimit));
  related.runs([](const Invocation& inv) {
    json::Value input = document_key_input(inv.matches);
    input.set("limit", inv.matches.value_u32("limit").value_or(0));
    return bk::send(inv.rt, bk::wrapped("knowledge.related", "read", std::move(input)));
  });
  knowledge.subcommand(std::move(related));
  // Categories and access labels take no options and send an empty object wrapped on the read
  // lane.
  knowledge.subcommand(Command("categories").runs([](const Invocation& inv) {
    return bk::send(inv.rt, bk::wrapped("knowledge.categories", "read", json::Value::object()));
  }));
  knowledge.subcommand(Command("access-labels").runs([](const Invocation& inv) {
    return bk::send(inv.rt, bk::wrapped("knowledge.access-labels", "read", json::Value::object()));
  }));
  // Publication and reconciliation take their input as it stands, not wrapped.
  knowledge.subcommand(
      Command("reconcile")
          .with_about("Reconcile exact installed native release documentation with explicit "
                      "manager authority")
          .runs([](const Invocation& inv) {
            // Reconciliation sends an empty object unwrapped, with no lane argument.
            return bk::send(inv.rt,
                            bk::unwrapped("knowledge.release.reconcile", json::Value::object()));
          }));
  Command category("category");
  // Category creation requires a JSON object body and goes wrapped on the write lane.
  category.subcommand(with_body("create").runs([](const Invocation& inv) {
    return bk::send(inv.rt, bk::wrapped("knowledge.category.create", "write", body_input(inv)));
  }));
  // Giving the group the help runner makes "category" typed alone print the "branch knowledge"
  // page.
  knowledge.subcommand(std::move(category.runs(knowledge_help)));
  Command document("document");
  document.subcommand(with_body("publish").runs([](const Invocation& inv) {
    // Publication sends the body itself as the input, not wrapped.
    return bk::send(inv.rt, bk::unwrapped("knowledge.document.publish-from-file", body_input(inv)));
  }));
  document.subcommand(document_key("archive").runs([](const Invocation& inv) {
    return bk::send(inv.rt, bk::wrapped("knowledge.document.archive", "write",
                                        document_key_input(inv.matches)));
  }));
  knowledge.subcommand(std::move(document.runs(knowledge_help)));
  // The root group also prints help when no operation is named.
  knowledge.runs(knowledge_help);
  return knowledge;
}

}  // namespace velmora::branch_knowledge_args
