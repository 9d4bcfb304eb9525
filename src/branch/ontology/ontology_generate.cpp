/*
 * Runs `branch ontology generate` from a single discovery of the branch's ontology document.
 * Without `check`, it renders the document to module text and writes it over the output file in
 * one atomic replace. With `check`, it reads the module on disk, parses its schema back, and diffs
 * it against the live document without writing. An unfinished discovery answer is returned as the
 * command's output and the file is never touched. Every read, parse, render or write failure stops
 * the run with that step's error.
 */
#include "branch/ontology/ontology_generate.hpp"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "branch/ontology/discovery.hpp"
#include "branch/ontology/json_read.hpp"
#include "branch/ontology/schema_module.hpp"
#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/input.hpp"
#include "net/core_transport.hpp"

namespace velmora::ontology_generate {

namespace {

using json_read::at;

// Every file failure here is an input error with status 400 and a message such as "Cannot read
// out.ts: <reason>".
CliError file_error(std::string code, std::string_view verb, const std::string& path,
                    const std::string& reason) {
  return CliError(std::move(code), "Cannot " + std::string(verb) + " " + path + ": " + reason, 400,
                  ExitKind::kInput);
}

// Only a regular file is read, so a directory at the path fails. Text that is not valid UTF-8 is
// reported under the same "generated_missing" code as a missing file.
Result<std::string> read_module(const std::filesystem::path& out, const std::string& shown) {
  file_read::Options options;
  options.regular_only = true;
  auto text = file_read::read_whole(out, options);
  if (!text) return fail(file_error("generated_missing", "read", shown, text.error().reason()));
  if (!json::is_valid_utf8(*text))
    return fail(file_error("generated_missing", "read", shown, "stream did not contain valid UTF-8"));
  return std::move(*text);
}

}  // namespace

json::Value drift_report(const json::Value& existing, const json::Value& generated,
                         const std::string& file) {
  std::vector<std::string> lines;
  // Both sides are stripped of "generated_at" and "generator" first, so a rerun with no real
  // schema change gives no lines and the status "current".
  schema_module::diff("", schema_module::comparable(existing), schema_module::comparable(generated),
                      lines);
  const char* status = lines.empty() ? "current" : "drift";
  return json::Value::record({{"changes", json::Value(lines)},
                              {"file", file},
                              {"generated_at", at(existing, "generated_at")},
                              {"status", status}});
}

json::Value write_report(const json::Value& document, const std::string& file) {
  const json::Value& entities = at(document, "entities");
  // Top-level methods and every entity's methods are summed; for example, 2 top-level methods plus
  // entities with 3 and 1 give 6.
  std::size_t methods = json_read::members(at(document, "methods")).size();
  for (const auto& [name, entity] : json_read::members(entities))
    methods += json_read::members(at(entity, "methods")).size();
  return json::Value::record({{"binding", at(document, "binding")},
                              {"consumer", at(document, "consumer")},
                              {"entities", json_read::members(entities).size()},
                              {"methods", methods},
                              {"target", at(document, "target")},
                              {"written", file}});
}

Result<void> write_module(const std::filesystem::path& out, const std::string& text) {
  const std::string shown = input::display_path(out.native());
  // A module reached through a symbolic link is replaced where the link points, as a plain
  // write would, instead of replacing the link.
  std::filesystem::path target = out;
  std::error_code ec;
  // If the link cannot be resolved, `target` stays the link path itself.
  if (std::filesystem::is_symlink(out, ec))
    if (auto resolved = std::filesystem::canonical(out, ec); !ec) target = resolved;

  atomic_file::Options options;
  struct stat existing{};
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits. When `stat` fails, as for a file not yet created, the default new-file mode is
  // used.
  options.mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                        : atomic_file::new_file_mode();
  auto written = atomic_file::replace(target, text, options);
  if (!written) return fail(file_error("generated_write", "write", shown, written.error().reason()));
  return {};
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const GenerateArgs& args) {
  auto outcome = discovery::discover(rt, args.entry, args.write_entry);
  if (!outcome) return fail(std::move(outcome.error()));
  if (auto* failed = std::get_if<discovery::FailedAnswer>(&*outcome))
    return core_transport::unfinished_output(failed->answer);
  const json::Value& document = std::get<json::Value>(*outcome);
  const std::string shown = input::display_path(args.out.native());

  if (args.check) {
    auto text = read_module(args.out, shown);
    if (!text) return fail(std::move(text.error()));
    auto existing = schema_module::parse_module(*text);
    if (!existing) return fail(std::move(existing.error()));
    json::Value report = drift_report(*existing, document, shown);
    // Drift is reported with a success exit unless `strict` is set, and then any change line makes
    // the exit an input failure.
    bool drift = !at(report, "changes").as_array().empty();
    ExitKind kind = args.strict && drift ? ExitKind::kInput : ExitKind::kSuccess;
    return output::CommandOutput::text(json::write_compact(report) + "\n", kind);
  }

  auto text = schema_module::render(document);
  if (!text) return fail(std::move(text.error()));
  // The write happens only after rendering succeeds, so a render error leaves the existing module
  // as it was.
  if (auto ok = write_module(args.out, *text); !ok) return fail(std::move(ok.error()));
  return output::CommandOutput::json(write_report(document, shown));
}

}  // namespace velmora::ontology_generate
