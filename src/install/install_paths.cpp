#include "install/install_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <vector>

#include "core/input.hpp"

namespace velmora::install_paths {

namespace {

// Folder of the program inside the per-user directories.
constexpr const char* kAppFolder = "velmora";

// A path split the way the comparison needs it: a leading "/" as its own component, empty
// components and "." dropped (except a leading "." of a relative path), ".." kept.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.starts_with('/')) out.emplace_back("/");
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(i, end - i);
    bool leading_dot = part == "." && i == 0;
    if (!part.empty() && (part != "." || leading_dot)) out.push_back(part);
    i = end + 1;
  }
  return out;
}

std::optional<fs::path> home_dir(const system::System& sys) {
  if (auto home = sys.env("HOME"); home && !home->empty()) return fs::path(*home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] == '\0')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

}  // namespace

std::string display_text(const fs::path& path) { return input::display_path(path.native()); }

std::optional<fs::path> application_data_dir(const system::System& sys) {
  // Like other XDG readers, a relative value is ignored rather than resolved.
  if (auto xdg = sys.env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute())
    return fs::path(*xdg) / kAppFolder;
  auto home = home_dir(sys);
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppFolder;
}

fs::path directory_part(const fs::path& path) {
  auto parts = components(path.native());
  if (parts.empty() || (parts.size() == 1 && parts.front() == "/")) return fs::path(".");
  parts.pop_back();
  std::string out;
  for (auto part : parts) {
    if (!out.empty() && out != "/") out.push_back('/');
    out.append(part);
  }
  return fs::path(out);
}

fs::path sidecar_path(const fs::path& install_path) {
  return directory_part(install_path) / kSidecarName;
}

bool same_path(const fs::path& a, const fs::path& b) {
  auto resolved = [](const fs::path& p) {
    std::error_code ec;
    fs::path canonical = fs::canonical(p, ec);
    return ec ? p : canonical;
  };
  fs::path ra = resolved(a), rb = resolved(b);
  return components(ra.native()) == components(rb.native());
}

}  // namespace velmora::install_paths
