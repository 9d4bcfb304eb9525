#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

// Whole invocations run in process: each `Home` is a temporary home with its own state
// directory, HOME and install directory, browser opening off, and an injected system whose
// clock only moves when the code sleeps.
namespace velmora::testing {

struct Run {
  std::string text;       // the exact document
  int exit_code = 0;
  json::Value doc;        // the document parsed (null when it is not JSON)

  // The value at a path of keys ("error", "code"), as text (strings unquoted, others
  // compact), or "<absent>".
  std::string at(std::initializer_list<std::string_view> path) const;
  const json::Value* find(std::initializer_list<std::string_view> path) const;
};

class Home {
 public:
  // Made under the system's temporary folder, or `parent`.
  explicit Home(const std::filesystem::path& parent = std::filesystem::temp_directory_path());

  test_support::TempDir dir;
  FakeSystem sys;

  std::filesystem::path state_dir() const { return dir / "state"; }
  std::filesystem::path state_file() const { return state_dir() / "state.json"; }

  // Runs `velmora <words...>`.
  Run run(std::vector<std::string> words);

  // The state file's text ("" when there is none).
  std::string state_text() const;
  // Writes a state file holding one profile with a bearer credential.
  void store_credential(const std::string& profile = "prod", const std::string& base_url = "",
                        const std::string& token = "tok-secret");
};

}  // namespace velmora::testing
