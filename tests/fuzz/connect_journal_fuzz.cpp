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

const std::filesystem::path& journal_directory() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("velmora-journal-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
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
