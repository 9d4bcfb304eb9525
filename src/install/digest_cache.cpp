#include "install/digest_cache.hpp"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <string_view>
#include <system_error>

#include "core/app_dirs.hpp"
#include "core/atomic_file.hpp"
#include "core/crypto.hpp"
#include "core/file_read.hpp"

namespace velmora::digest_cache {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "executable-sha256";
constexpr std::string_view kTag = "velmora-executable-sha256-v1";
constexpr std::uint64_t kMaxEntryBytes = 512;
// File times come from a clock that moves in ticks: a file changed less than this long ago
// may be changed again without its times moving, so its digest is not kept yet.
constexpr std::chrono::seconds kSettled{2};

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The next field of a line of fields each followed by one space (the last by a line feed).
std::optional<std::string_view> field(std::string_view& rest, char end = ' ') {
  auto at = rest.find(end);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view text = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return text;
}

template <class Number>
bool number_field(std::string_view& rest, Number& out) {
  auto text = field(rest);
  if (!text) return false;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  return ec == std::errc() && end == text->data() + text->size();
}

bool settled(const Identity& identity, std::chrono::system_clock::time_point now) {
  const std::int64_t limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>((now - kSettled).time_since_epoch()).count();
  return identity.mtime_ns < limit && identity.ctime_ns < limit;
}

// Best effort: the report is the same whether or not the digest could be kept.
void keep(const fs::path& dir, const std::string& text) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);
  (void)atomic_file::replace(dir / kFileName, text);
}

}  // namespace

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                  nanoseconds(st.st_ctim)};
}

std::string entry_text(const Identity& identity, std::string_view sha256_hex) {
  std::string text(kTag);
  for (auto n : {identity.device, identity.inode, identity.size}) text += ' ' + std::to_string(n);
  for (auto n : {identity.mtime_ns, identity.ctime_ns}) text += ' ' + std::to_string(n);
  text += ' ';
  text += sha256_hex;
  text += '\n';
  return text;
}

std::optional<std::string> digest_from_entry(std::string_view text, const Identity& identity) {
  auto tag = field(text);
  if (!tag || *tag != kTag) return std::nullopt;
  Identity kept;
  if (!number_field(text, kept.device) || !number_field(text, kept.inode) ||
      !number_field(text, kept.size) || !number_field(text, kept.mtime_ns) ||
      !number_field(text, kept.ctime_ns))
    return std::nullopt;
  auto digest = field(text, '\n');
  if (!digest || !text.empty() || !is_digest(*digest) || !(kept == identity)) return std::nullopt;
  return std::string(*digest);
}

std::optional<std::string> executable_sha256(const fs::path& executable, const system::System& sys) {
  const auto before = identity_of(executable);
  const auto dir = before ? app_dirs::cache_dir(sys) : std::nullopt;
  if (dir) {
    file_read::Options options;
    options.regular_only = true;
    options.max_bytes = kMaxEntryBytes;
    if (auto text = file_read::read_whole(*dir / kFileName, options))
      if (auto digest = digest_from_entry(*text, *before)) return digest;
  }
  auto sha = crypto::sha256_file(executable);
  if (!sha) return std::nullopt;
  std::string digest = crypto::to_hex(*sha);
  // Kept only when the file stayed the same while it was read.
  if (dir && settled(*before, sys.now()) && identity_of(executable) == before)
    keep(*dir, entry_text(*before, digest));
  return digest;
}

}  // namespace velmora::digest_cache
