#include "install/shell_profile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <set>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/keys.hpp"
#include "install/install_paths.hpp"

namespace velmora::shell_profile {

namespace fs = std::filesystem;

namespace {

// A bash login shell reads the first of ~/.bash_profile, ~/.bash_login and ~/.profile that
// exists. A new ~/.bash_profile would end its reading of the one it read before, so that one is
// sourced first in it: ~/.bash_login when it exists, else ~/.profile. Empty when neither does.
std::string source_previous_login_file(const fs::path& home) {
  std::error_code ec;
  for (std::string_view name : {".bash_login", ".profile"}) {
    if (!fs::exists(home / name, ec)) continue;
    std::string file = "\"$HOME/" + std::string(name) + "\"";
    return "if [ -f " + file + " ]; then . " + file + "; fi";
  }
  return {};
}

// Where the managed block lies: from the last start marker before the first end marker that
// follows a start marker, to the end of that end marker. A marker the user left alone (a start
// without an end after it, an end before any start) is never taken as part of the block, so a
// block appended after an orphan start marker is found again on the next run.
std::optional<std::pair<std::size_t, std::size_t>> find_block(std::string_view text) {
  std::size_t first = text.find(kStartMarker);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t end = text.find(kEndMarker, first);
  if (end == std::string_view::npos) return std::nullopt;
  // The markers cannot overlap each other, so the start found here ends before `end`.
  std::size_t start = text.rfind(kStartMarker, end);
  return std::pair{start, end + kEndMarker.size()};
}

// The part of the install directory below the home directory ("" for the home itself), or
// none when it does not lie inside it.
std::optional<std::string> below_home(const fs::path& dir, const std::optional<fs::path>& home) {
  if (!home || home->empty()) return std::nullopt;
  auto d = dir.begin(), h = home->begin();
  for (; h != home->end(); ++h) {
    if (h->empty() || *h == ".") continue;  // a trailing separator or "." of the home text
    while (d != dir.end() && (d->empty() || *d == ".")) ++d;
    if (d == dir.end() || *d != *h) return std::nullopt;
    ++d;
  }
  std::string rest;
  for (; d != dir.end(); ++d) {
    if (d->empty() || *d == ".") continue;
    if (!rest.empty()) rest += '/';
    rest += d->native();
  }
  return install_paths::display_text(rest);
}

// Each of `special` preceded by a backslash.
std::string escaped(std::string_view text, std::string_view special) {
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A single-quoted POSIX shell word: every ' written as '\''.
std::string posix_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The directory as it stands inside the block's double quotes: "$HOME/..." below the home
// (the characters special inside double quotes escaped), else a single-quoted word set
// between a closing and a reopening double quote, so the shell reads exactly the text.
std::string posix_expression(const fs::path& dir, const std::optional<fs::path>& home) {
  if (auto rest = below_home(dir, home))
    return rest->empty() ? "$HOME" : "$HOME/" + escaped(*rest, "$`\\\"");
  return "\"" + posix_single_quoted(install_paths::display_text(dir)) + "\"";
}

std::string fish_expression(const fs::path& dir, const std::optional<fs::path>& home) {
  if (auto rest = below_home(dir, home))
    return rest->empty() ? "\"$HOME\"" : "\"$HOME/" + escaped(*rest, "$\\\"") + "\"";
  return "'" + escaped(install_paths::display_text(dir), "\\'") + "'";
}

struct Profile {
  fs::path path;
  bool fish = false;
  bool bash_login = false;  // ~/.bash_profile
};

std::vector<Profile> profiles(const fs::path& home, const system::System& sys) {
  std::string shell = sys.env("SHELL").value_or("");
  bool bash = shell.find("bash") != std::string::npos;
  std::error_code ec;
  bool fish = shell.find("fish") != std::string::npos || fs::exists(home / ".config" / "fish", ec);
  std::vector<Profile> out{{home / ".profile"}};
  if (bash) {
    out.push_back({home / ".bashrc"});
    out.push_back({home / ".bash_profile", false, true});
  }
  out.push_back({home / ".zshrc"});
  out.push_back({home / ".zprofile"});
  if (fish) out.push_back({home / ".config" / "fish" / "conf.d" / "velmora.fish", true});
  std::set<std::string> seen;
  std::erase_if(out, [&](const Profile& p) { return !seen.insert(p.path.native()).second; });
  return out;
}

CliError at(const char* code, const char* message, const fs::path& path, std::string reason) {
  return CliError(code, message, 500, ExitKind::kInternal)
      .with_detail("path", install_paths::display_text(path))
      .with_detail("reason", std::move(reason));
}

CliError write_failed(const fs::path& path, std::string reason) {
  return at("install_profile_write_failed", "Shell profile could not be updated", path, std::move(reason));
}

// Linux follows at most 40 links in one path; a longer chain is taken for a loop.
constexpr int kMaxLinks = 40;

// The file to write: a profile that is a symbolic link (a dotfiles checkout, perhaps not
// checked out yet) is written through to the end of its chain of links, each relative target
// taken from the folder of the link that holds it, so the link stays a link. The target is
// joined as written, never made lexically shorter: a ".." in it must climb from where the
// link really lies. The errno of a link that cannot be read or a chain that does not end.
std::expected<fs::path, int> write_target(const fs::path& path) {
  fs::path file = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
    std::error_code ec;
    fs::path to = fs::read_symlink(file, ec);
    if (ec) return std::unexpected(ec.value());
    file = to.is_absolute() ? to : file.parent_path() / to;
  }
  return std::unexpected(ELOOP);
}

}  // namespace

PathUpdateResult PathUpdateResult::skipped(std::string method) {
  return {"skipped", std::move(method), false, {}, {}};
}

json::Value PathUpdateResult::to_json() const {
  json::Array file_items;
  for (const PathUpdateFile& f : files) {
    json::Object o;
    o["path"] = f.path;
    o["status"] = f.status;
    file_items.push_back(std::move(o));
  }
  json::Object o;
  o["files"] = std::move(file_items);
  o["method"] = method;
  o["shell_reload_required"] = shell_reload_required;
  o["status"] = status;
  o["warnings"] = warnings;
  return o;
}

Result<void> require_profile_safe(const fs::path& dir) {
  std::string_view text = dir.native();
  const char* reason = nullptr;
  if (std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    reason = "holds a control character";
  else if (!json::is_valid_utf8(text))
    reason = "is not valid UTF-8";
  else if (text.find(kStartMarker) != std::string_view::npos ||
           text.find(kEndMarker) != std::string_view::npos)
    reason = "holds a shell profile marker";
  else if (text.find(':') != std::string_view::npos)
    reason = "holds a colon";
  if (!reason) return {};
  return fail(CliError("install_dir_invalid", "Install directory cannot be written into a shell profile", 400,
                       ExitKind::kUsage)
                  .with_detail("install_dir", install_paths::display_text(dir))
                  .with_detail("reason", reason));
}

std::string posix_block(const fs::path& install_dir, const std::optional<fs::path>& home) {
  std::string e = posix_expression(install_dir, home);
  return std::string(kStartMarker) + "\ncase \":$PATH:\" in\n  *\":" + e + ":\"*) ;;\n  *) export PATH=\"" +
         e + ":$PATH\" ;;\nesac\n" + std::string(kEndMarker);
}

std::string fish_block(const fs::path& install_dir, const std::optional<fs::path>& home) {
  std::string e = fish_expression(install_dir, home);
  return std::string(kStartMarker) + "\nif not contains -- " + e + " $PATH\n    set -gx PATH " + e +
         " $PATH\nend\n" + std::string(kEndMarker);
}

std::string with_block(std::string_view text, std::string_view block) {
  std::string out;
  if (auto found = find_block(text)) {
    out = keys::trim_end(text.substr(0, found->first));
    if (!out.empty()) out += "\n\n";
    out += block;
    std::string_view after = text.substr(found->second);
    while (!after.empty() && (after.front() == '\r' || after.front() == '\n')) after.remove_prefix(1);
    if (after.empty()) return out + "\n";
    return out + "\n\n" + std::string(after);
  }
  out = keys::trim_end(text);
  if (!out.empty()) out += "\n\n";
  return out + std::string(block) + "\n";
}

Result<PathUpdateResult> ensure_user_path(const fs::path& install_dir, const system::System& sys) {
  if (auto safe = require_profile_safe(install_dir); !safe) return fail(std::move(safe.error()));
  auto home = install_paths::install_home(sys);
  std::string posix = posix_block(install_dir, home);
  std::string fish = fish_block(install_dir, home);
  if (!home)
    return fail(CliError("install_home_dir_unavailable",
                         "Home directory could not be resolved for PATH update", 500, ExitKind::kInternal));

  // Every link is followed before any profile is written: one that leads nowhere fails the
  // update while all profiles are still as they were.
  struct Target {
    Profile profile;
    fs::path file;
    bool linked = false;
  };
  std::vector<Target> targets;
  for (Profile& p : profiles(*home, sys)) {
    auto file = write_target(p.path);
    if (!file)
      return fail(write_failed(p.path, std::generic_category().message(file.error())));
    bool linked = *file != p.path;
    targets.push_back({std::move(p), std::move(*file), linked});
  }

  PathUpdateResult result{"updated", "shell_profile_managed_block", true, {}, {}};
  for (const auto& [p, target, linked] : targets) {
    // A failure behind a link names the link, the file the user knows, with its target.
    auto profile_write_failed = [&](std::string reason) {
      CliError e = write_failed(p.path, std::move(reason));
      if (linked) e.with_detail("target", install_paths::display_text(target));
      return fail(std::move(e));
    };
    std::string text;
    struct stat st{};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists) {
      // A missing file is made, and its folder with it; a link's target that can only name a
      // folder ("dotfiles/", "..") is never made into one.
      fs::path name = target.filename();
      if (name.empty() || name == "." || name == "..")
        return profile_write_failed(std::generic_category().message(EISDIR));
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec && linked) return profile_write_failed(ec.message());
      if (ec)
        return fail(at("install_profile_dir_create_failed", "Shell profile directory could not be created",
                       target.parent_path(), ec.message()));
    } else {
      auto read = file_read::read_whole(target, {.regular_only = true});
      if (!read || !json::is_valid_utf8(*read)) {
        // Never replaced by the block alone: a profile we cannot read is left as it is.
        result.warnings.push_back("shell profile could not be read and was left unchanged: " +
                                  install_paths::display_text(p.path));
        continue;
      }
      text = std::move(*read);
    }
    std::string next = with_block(text, p.fish ? fish : posix);
    if (!exists && p.bash_login) {
      if (std::string source = source_previous_login_file(*home); !source.empty())
        next = source + "\n\n" + next;
    }
    std::string status = next == text ? "unchanged" : text.empty() ? "created" : "updated";
    if (next != text) {
      atomic_file::Options options;
      options.mode = exists ? (st.st_mode & 07777) : 0644;
      if (auto written = atomic_file::replace(target, next, options); !written)
        return profile_write_failed(written.error().reason());
    }
    result.files.push_back({install_paths::display_text(p.path), status});
  }
  if (result.files.empty()) result.warnings.push_back("no shell profile path could be resolved");
  return result;
}

}  // namespace velmora::shell_profile
