#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "core/input.hpp"

// The command line of `branch query`: semantic documents sent to the Core engine of the
// session's branch (start, describe, run, validate, explain, mutate) and the constraint packs
// fetched with `constraints` and `pack`.
//
// The parser enforces the conflicts between the sources of one document and the ranges of
// "--max-objects" and "--max-schema-bytes"; whether a document was given at all, and whether
// it is a JSON object, is for the readers (branch_query/query_input).
namespace velmora::branch_query_args {

// One JSON document given inline, from a file, or from standard input; at most one of them.
struct SourceArgs {
  std::optional<std::string> json;
  std::optional<std::filesystem::path> file;
  bool from_stdin = false;

  // The inline text, else the file, else standard input when asked; none without an option.
  std::optional<input::InputSource> source() const;
};

inline constexpr std::uint32_t kDefaultMaxObjects = 100;
inline constexpr std::uint32_t kDefaultMaxSchemaBytes = 1048576;

struct QueryStartArgs {
  std::optional<std::string> system;
  std::vector<std::string> objects;  // "--object", in the order given
  std::uint32_t max_objects = kDefaultMaxObjects;

  static QueryStartArgs from(const args::Matches& start);
};

// `run`, `validate` and `explain`: a QueryDocument.
struct QueryDocumentArgs {
  SourceArgs document;

  static QueryDocumentArgs from(const args::Matches& matches);
};

// `mutate`: a MutationDocument, explained instead of executed with "--explain".
struct QueryMutationArgs {
  SourceArgs document;
  bool explain = false;

  static QueryMutationArgs from(const args::Matches& mutate);
};

// `describe`: a description request.
struct QueryDescriptionArgs {
  SourceArgs request;

  static QueryDescriptionArgs from(const args::Matches& describe);
};

// `constraints`: an explicit constraint request, and where to save the pack.
struct QueryConstraintsArgs {
  SourceArgs request;
  std::optional<std::filesystem::path> output_file;

  static QueryConstraintsArgs from(const args::Matches& constraints);
};

// `pack`: a constraint request built for one object.
struct QueryPackArgs {
  std::string object;
  bool query = false;
  std::vector<std::string> actions;  // "--action", in the order given
  std::optional<std::filesystem::path> output_file;
  std::uint32_t max_schema_bytes = kDefaultMaxSchemaBytes;

  static QueryPackArgs from(const args::Matches& pack);
};

// The `query` command with its whole tree and runners, to mount below `branch`; typed alone it
// prints the help page "query". Its command ids are the dotted path ("branch.query.run"),
// except `mutate --explain`: "branch.query.mutation.explain".
args::Command command();

}  // namespace velmora::branch_query_args
