/*
 * Works out where the client installs and compares paths by their text. `components` splits a path
 * the way every comparison here needs it: `directory_part` rebuilds text from it, and `same_path`
 * applies it after `resolved` has made each side canonical where it can. `resolve_install_dir`
 * tries its sources in a fixed order, then applies the absolute-path and profile-safety checks to
 * whichever one wins.
 */
#include "install/install_paths.hpp"

#include <string_view>
#include <system_error>
#include <vector>

#include "core/app_dirs.hpp"
#include "core/input.hpp"
#include "install/shell_profile.hpp"

namespace velmora::install_paths {

namespace {

// A path split the way the comparison needs it: a leading "/" as its own component, empty
// components and "." dropped (except a leading "." of a relative path), ".." kept.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> out;
  // The root is kept as its own component so that "/a" and "a" stay different; for example
  // "/usr//bin/./x/" gives ["/", "usr", "bin", "x"].
  if (text.starts_with('/')) out.emplace_back("/");
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(i, end - i);
    // Only a "." at the very start of a relative path survives, so "./x" gives [".", "x"] and
    // stays distinct from "x", while the "." in "/./x" is dropped.
    bool leading_dot = part == "." && i == 0;
    if (!part.empty() && (part != "." || leading_dot)) out.push_back(part);
    // When the last part is reached, end equals the size, so i becomes size + 1 and the loop
    // stops.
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
  // Example: "/velmora" gives ["/", "velmora"], pops to ["/"] and returns "/". A bare "velmora"
  // pops to nothing and returns an empty path, not ".".
  if (parts.empty() || (parts.size() == 1 && parts.front() == "/")) return fs::path(".");
  parts.pop_back();
  std::string out;
  for (auto part : parts) {
    // No separator is added after the root, so ["/", "a"] becomes "/a" and not "//a".
    if (!out.empty() && out != "/") out.push_back('/');
    out.append(part);
  }
  return fs::path(out);
}

fs::path sidecar_path(const fs::path& install_path) {
  return directory_part(install_path) / kSidecarName;
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // Canonicalisation fails for a path that does not exist, which is then compared exactly as
  // written.
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

bool same_path(const fs::path& a, const fs::path& b) {
  fs::path ra = resolved(a), rb = resolved(b);
  return components(ra.native()) == components(rb.native());
}

std::optional<fs::path> install_home(const system::System& sys) {
  // HOME wins whenever it is set, even when it is empty.
  if (auto home = sys.env("HOME")) return fs::path(*home);
  if (auto home = sys.env("USERPROFILE")) return fs::path(*home);
  return std::nullopt;
}

Result<fs::path> resolve_install_dir(const std::optional<fs::path>& explicit_dir,
                                     const system::System& sys) {
  std::optional<fs::path> dir = explicit_dir;
  if (!dir) {
    if (auto from_env = sys.env(kInstallDirVariable)) dir = fs::path(*from_env);
  }
  if (!dir) {
    if (auto home = install_home(sys)) dir = *home / ".local" / "bin";
  }
  if (!dir) {
    if (auto data = application_data_dir(sys)) dir = *data / "bin";
  }
  if (!dir)
    return fail(CliError("install_dir_unavailable", "Install directory could not be resolved", 500,
                         ExitKind::kInternal));
  // An empty value from the explicit directory or the variable reaches this check and is reported
  // with the reason "is empty".
  if (!dir->is_absolute())
    return fail(CliError("install_dir_invalid", "Install directory must be an absolute path", 400,
                         ExitKind::kUsage)
                    .with_detail("install_dir", display_text(*dir))
                    .with_detail("reason", dir->empty() ? "is empty" : "is relative"));
  if (auto safe = shell_profile::require_profile_safe(*dir); !safe) return fail(std::move(safe.error()));
  return *dir;
}

Result<void> ensure_install_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A quiet success from create_directories is confirmed by checking that a directory is really
  // there; anything else is reported as not_a_directory.
  if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec)
    return fail(CliError("install_dir_create_failed", "Install directory could not be created", 500,
                         ExitKind::kInternal)
                    .with_detail("path", display_text(dir))
                    .with_detail("reason", ec.message()));
  return {};
}

fs::path install_path(const fs::path& dir) { return dir / kExecutableName; }

json::Value current_executable_path(const system::System& sys) {
  auto path = sys.executable_path();
  return path ? json::Value(display_text(*path)) : json::Value();
}

}  // namespace velmora::install_paths
