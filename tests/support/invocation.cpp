/*
 * Runs whole velmora invocations in process against a temporary Home and its FakeSystem. It
 * captures each run's text, exit code and parsed document for lookups by path, and it seeds or
 * reads the home's state file.
 */
#include "support/invocation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/flow.hpp"
#include "core/error.hpp"
#include "core/state.hpp"

namespace velmora::testing {

const json::Value* Run::find(std::initializer_list<std::string_view> path) const {
  const json::Value* at = &doc;
  for (auto key : path) {
    at = at->find(key);
    if (!at) return nullptr;
  }
  return at;
}

std::string Run::at(std::initializer_list<std::string_view> path) const {
  const json::Value* v = find(path);
  // A missing path reads as "<absent>" rather than an empty string, so it differs from a present
  // empty value.
  if (!v) return "<absent>";
  return v->is_string() ? v->as_string() : json::write_compact(*v);
}

Home::Home(const std::filesystem::path& parent) : dir(parent) {
  std::filesystem::create_directories(dir / "home");
  sys.env_vars["HOME"] = (dir / "home").string();
  sys.env_vars["VELMORA_CLI_STATE_DIR"] = state_dir().string();
  sys.env_vars["VELMORA_CLI_INSTALL_DIR"] = (dir / "bin").string();
  sys.env_vars.insert_or_assign("VELMORA_CLI_NO_BROWSER", std::string("1"));
}

Run Home::run(std::vector<std::string> words) {
  // The program name comes first, as argv[0] would.
  words.insert(words.begin(), "velmora");
  auto out = flow::run_with_args(words, sys);
  Run r;
  r.text = out.whole();
  r.exit_code = error::exit_code(out.exit_kind);
  if (auto parsed = json::parse(r.text)) r.doc = std::move(*parsed);
  return r;
}

std::string Home::state_text() const {
  std::ifstream in(state_file(), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Home::store_credential(const std::string& profile, const std::string& base_url,
                            const std::string& token) {
  auto store = state::StateStore::load(sys, std::nullopt);
  // ASSERT returns from this function on failure, so no credential is written.
  ASSERT_TRUE(store.has_value());
  auto ok = store->update([&](state::StateFile& file) {
    // An empty base_url leaves the profile's base URL unchanged.
    if (!base_url.empty()) state::save_base_url(file, profile, base_url);
    state::NewCredential c{token, "cred-1", "principal-1", std::nullopt, "bearer"};
    state::store_credential(file, profile, c, "2025-01-02T03:04:05Z");
  });
  ASSERT_TRUE(ok.has_value());
}

}  // namespace velmora::testing
