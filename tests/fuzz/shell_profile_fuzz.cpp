// The shell-profile block: for any profile text and any install directory the program
// accepts, the POSIX block puts exactly that directory, as one PATH entry, before PATH;
// applying the block twice gives what applying it once gave, a block for another directory
// replaces it where it stands, and every byte of the user's outside the block is kept. The input is the directory's text, a NUL byte, then the profile's text (no NUL: a
// fixed directory and the whole input as the profile); the directory's first byte picks the
// POSIX or the fish block.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "install/shell_profile.hpp"
#include "support/profile_block_check.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// The path's components without the empty and "." ones, which the block may leave out.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t end = std::min(path.find('/', i), path.size());
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz_input::text(data, size);
  std::size_t nul = input.find('\0');
  std::string_view dir_text = nul == std::string_view::npos ? "opt/bin" : input.substr(0, nul);
  std::string_view profile = nul == std::string_view::npos ? input : input.substr(nul + 1);
  fs::path dir = "/h/" + std::string(dir_text);
  if (!shell_profile::require_profile_safe(dir)) return 0;
  const std::optional<fs::path> home = fs::path("/h");
  bool fish = !dir_text.empty() && (dir_text.front() & 1);
  auto block_of = [&](const fs::path& d) {
    return fish ? shell_profile::fish_block(d, home) : shell_profile::posix_block(d, home);
  };
  // Below the home directory and outside it: the two ways a directory is written.
  for (const fs::path& d : {dir, fs::path("/" + std::string(dir_text))}) {
    if (!shell_profile::require_profile_safe(d)) std::abort();
    auto entry = testing::posix_path_entry(shell_profile::posix_block(d, home), "/h");
    if (!entry || entry->find(':') != std::string::npos || components(*entry) != components(d.native()))
      std::abort();
    std::string block = block_of(d);
    if (testing::count_in(block, shell_profile::kStartMarker) != 1 ||
        testing::count_in(block, shell_profile::kEndMarker) != 1)
      std::abort();
    std::string once = shell_profile::with_block(profile, block);
    if (shell_profile::with_block(once, block) != once) std::abort();
    if (!testing::keeps_users_text(profile, once, block)) std::abort();

    std::string other = block_of("/opt/other dir");
    std::string moved = shell_profile::with_block(once, other);
    std::string in_place = once;
    in_place.replace(in_place.find(block), block.size(), other);
    if (moved != in_place || moved != shell_profile::with_block(profile, other)) std::abort();
  }
  return 0;
}
