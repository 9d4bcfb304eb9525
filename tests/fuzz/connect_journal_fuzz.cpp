// The connect journal: a journal file of any bytes is read back as JSON or refused, and a
// setup read from it gives its members, client module and release list without failing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "branch/auth/connect/auth_connect_journal.hpp"
#include "branch/auth/connect/auth_connect_plan.hpp"
#include "branch/auth/connect/auth_connect_remote.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

namespace {

// The folder the journal file is written in, removed when the run ends so that a fuzz run
// leaves nothing in the temporary folder.
class JournalDirectory {
 public:
  JournalDirectory()
      : path_(std::filesystem::temp_directory_path() /
              ("velmora-journal-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~JournalDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  JournalDirectory(const JournalDirectory&) = delete;
  JournalDirectory& operator=(const JournalDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& journal_directory() {
  static const JournalDirectory dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = journal_directory();
  {
    std::ofstream out(dir / "setup.json", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto setup = auth_connect_journal::read(dir, "setup.json");
  if (!setup) {
    if (setup.error().code.empty()) std::abort();
    return 0;
  }
  (void)auth_connect_remote::member_or_null(*setup, "schema");
  (void)auth_connect_journal::string(*setup, "/endpoint");
  (void)auth_connect_journal::string(*setup, "/files/bundle.json");
  if (const json::Value* sdk = setup->find("sdk")) (void)auth_connect_journal::client_module(*sdk);
  if (const json::Value* requirements = json::pointer(*setup, "/bundle/requirements");
      requirements && requirements->is_object())
    (void)auth_connect_plan::readable_releases(*requirements);
  (void)auth_connect_remote::same_identity(json::pointer(*setup, "/data/head/identity"),
                                           setup->find("expected_identity"));
  return 0;
}
