#include "install/install_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <vector>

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

// Length of the well-formed UTF-8 sequence at the start of `s`, or the length of the longest
// prefix that could have begun one (at least 1) negated, so that each such maximal ill-formed
// run becomes one replacement character.
int utf8_sequence(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(0);
  if (b < 0x80) return 1;
  int len = 0;
  unsigned char lo = 0x80, hi = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) len = 2;
  else if (b == 0xe0) len = 3, lo = 0xa0;
  else if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef) len = 3;
  else if (b == 0xed) len = 3, hi = 0x9f;
  else if (b == 0xf0) len = 4, lo = 0x90;
  else if (b >= 0xf1 && b <= 0xf3) len = 4;
  else if (b == 0xf4) len = 4, hi = 0x8f;
  else return -1;
  for (int k = 1; k < len; ++k) {
    if (static_cast<std::size_t>(k) >= s.size()) return -k;
    unsigned char c = byte(k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
    if (c < min || c > max) return -k;
  }
  return len;
}

}  // namespace

std::string display_text(const fs::path& path) {
  std::string_view s = path.native();
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    int n = utf8_sequence(s);
    if (n > 0) {
      out.append(s.substr(0, static_cast<std::size_t>(n)));
      s.remove_prefix(static_cast<std::size_t>(n));
    } else {
      out.append("\xef\xbf\xbd");
      s.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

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
