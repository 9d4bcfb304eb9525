#include "install/install_paths.hpp"

#include <string_view>
#include <system_error>
#include <vector>

#include "core/app_dirs.hpp"
#include "core/input.hpp"

namespace velmora::install_paths {

namespace {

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

}  // namespace

std::string display_text(const fs::path& path) { return input::display_path(path.native()); }

std::optional<fs::path> application_data_dir(const system::System& sys) {
  return app_dirs::data_dir(sys);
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
