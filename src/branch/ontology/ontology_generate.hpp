#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// `branch ontology generate`: discovers the selected branch's ontology and writes the typed
// schema module an application imports, or, with "--check", compares the module on disk with
// the live branch and prints the differences without writing ("--strict" turns differences
// into a failing exit code).
namespace velmora::ontology_generate {

struct GenerateArgs {
  std::string entry;
  std::optional<std::string> write_entry;
  std::filesystem::path out;
  bool check = false;
  bool strict = false;
};

// {"changes", "file", "generated_at", "status"} for a module on disk and the live document.
json::Value drift_report(const json::Value& existing, const json::Value& generated,
                         const std::string& file);

// {"binding", "consumer", "entities", "methods", "target", "written"} for a written document.
json::Value write_report(const json::Value& document, const std::string& file);

// Writes the module whole: a reader sees the old module or the new one, never a part. An
// existing module keeps its permission bits; a new one gets those a plain create would.
Result<void> write_module(const std::filesystem::path& out, const std::string& text);

Result<output::CommandOutput> execute(runtime::Runtime& rt, const GenerateArgs& args);

}  // namespace velmora::ontology_generate
