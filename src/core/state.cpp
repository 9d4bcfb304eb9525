#include "core/state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "core/app_dirs.hpp"
#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/json_position.hpp"
#include "core/json_scan.hpp"
#include "core/keys.hpp"
#include "core/state_form.hpp"

namespace velmora::state {

// ===== records =====

struct StateText {
  std::string bytes;
  // The whole text is what encode_state writes (see core/state_form): a rewrite copies it
  // around the profiles that changed.
  bool written = false;
  explicit StateText(std::string&& text) : bytes(std::move(text)) {}
  StateText(const StateText&) = delete;
  StateText& operator=(const StateText&) = delete;
  // It holds every token of the file.
  ~StateText() { secret::wipe(bytes); }
};

namespace {

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

}  // namespace

json::Value CredentialState::to_json() const {
  json::Record r;
  r.members.reserve(7);  // growing from empty is what GCC 12 misreads as out of bounds
  r.members.emplace_back("token", json::Value(token.expose()));
  if (credential_id) r.members.emplace_back("credential_id", *credential_id);
  if (principal_id) r.members.emplace_back("principal_id", *principal_id);
  if (label) r.members.emplace_back("label", *label);
  r.members.emplace_back("token_type", token_type);
  r.members.emplace_back("stored_at", stored_at);
  if (last_validated_at) r.members.emplace_back("last_validated_at", *last_validated_at);
  return r;
}

json::Value ProfileState::to_json() const {
  json::Record r;
  r.members.reserve(3);
  r.members.emplace_back("base_url", base_url);
  if (credential) r.members.push_back({"credential", credential->to_json()});
  if (!core_grants.empty()) r.members.emplace_back("core_grants", core_grants);
  return r;
}

json::Value SessionTargetState::to_json() const {
  json::Record r{{{"org", org}, {"project", project}, {"instance", instance}}};
  if (branch) r.members.emplace_back("branch", *branch);
  return r;
}

// ===== strict reading =====

namespace {

// A place in the document: the member keys from the root, and the name a fault gives it
// (profiles."prod".credential.token; "the root" for the root).
struct Where {
  std::vector<std::string> keys;
  std::string shown;

  Where member(std::string_view key, bool quoted = false) const {
    Where child = *this;
    child.keys.emplace_back(key);
    if (!child.shown.empty()) child.shown += '.';
    child.shown += quoted ? json::quote(key) : std::string(key);
    return child;
  }
};

// What is wrong, and the keys of the value at fault, whose line and column the reason ends with.
struct Fault {
  std::string what;
  std::vector<std::string> at;
};
using Failed = std::unexpected<Fault>;

Fault wrong_type(const Where& where, const char* expected, const json::Value& found) {
  return {"invalid type at " + (where.keys.empty() ? std::string("the root") : where.shown) +
              ": expected " + expected + ", found " + json::kind_name(found),
          where.keys};
}

// The object that lacks the member is the value at fault.
Fault missing(const Where& parent, std::string_view key) {
  return {"missing member `" + std::string(key) + "`" +
              (parent.shown.empty() ? std::string() : " in " + parent.shown),
          parent.keys};
}

// The member readers leave `out` alone when the member is absent and return the fault.
using MaybeFault = std::optional<Fault>;

// Text that may be absent (keeping the default in `out`) but never null.
MaybeFault read_text(const json::Object& o, const Where& parent, std::string_view key,
                     std::string& out) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (!it->second.is_string()) return wrong_type(parent.member(key), "string", it->second);
  out = it->second.as_string();
  return std::nullopt;
}

// Text that must be present.
MaybeFault read_required_text(const json::Object& o, const Where& parent, std::string_view key,
                              std::string& out) {
  if (!o.contains(key)) return missing(parent, key);
  return read_text(o, parent, key, out);
}

// Text where absence and null both mean "none".
MaybeFault read_nullable_text(const json::Object& o, const Where& parent, std::string_view key,
                              std::optional<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->second.is_null()) return std::nullopt;
  return read_text(o, parent, key, out.emplace());
}

std::expected<CredentialState, Fault> read_credential(const json::Value& v, const Where& where) {
  if (!v.is_object()) return Failed(wrong_type(where, "object", v));
  const json::Object& o = v.as_object();
  CredentialState c;
  std::string token;
  MaybeFault fault = read_required_text(o, where, "token", token);
  if (!fault) fault = read_nullable_text(o, where, "credential_id", c.credential_id);
  if (!fault) fault = read_nullable_text(o, where, "principal_id", c.principal_id);
  if (!fault) fault = read_nullable_text(o, where, "label", c.label);
  if (!fault) fault = read_required_text(o, where, "token_type", c.token_type);
  if (!fault) fault = read_required_text(o, where, "stored_at", c.stored_at);
  if (!fault) fault = read_nullable_text(o, where, "last_validated_at", c.last_validated_at);
  c.token = secret::Secret(std::move(token));
  if (fault) return Failed(std::move(*fault));
  return c;
}

std::expected<ProfileState, Fault> read_profile(const json::Value& v, const Where& where) {
  if (!v.is_object()) return Failed(wrong_type(where, "object", v));
  const json::Object& o = v.as_object();
  ProfileState p;
  if (MaybeFault fault = read_text(o, where, "base_url", p.base_url)) return Failed(std::move(*fault));
  if (auto it = o.find("credential"); it != o.end() && !it->second.is_null()) {
    auto c = read_credential(it->second, where.member("credential"));
    if (!c) return Failed(std::move(c.error()));
    p.credential = std::move(*c);
  }
  if (auto it = o.find("core_grants"); it != o.end()) {
    if (!it->second.is_object())
      return Failed(wrong_type(where.member("core_grants"), "object", it->second));
    p.core_grants = it->second.as_object();
  }
  return p;
}

std::expected<StateFile, Fault> read_state(const json::Value& root) {
  const Where top;
  if (!root.is_object()) return Failed(wrong_type(top, "object", root));
  const json::Object& o = root.as_object();
  StateFile s;
  auto version = o.find("version");
  if (version == o.end()) return Failed(missing(top, "version"));
  auto number = version->second.is_number() ? version->second.as_u64() : std::nullopt;
  if (!number || *number > std::numeric_limits<std::uint32_t>::max())
    return Failed(Fault{"invalid value at version: expected an unsigned 32-bit integer, found " +
                            (version->second.is_number() ? version->second.number_text_ref()
                                                         : std::string(json::kind_name(version->second))),
                        {"version"}});
  s.version = static_cast<std::uint32_t>(*number);
  if (auto it = o.find("profiles"); it != o.end()) {
    const Where profiles = top.member("profiles");
    if (!it->second.is_object()) return Failed(wrong_type(profiles, "object", it->second));
    for (const auto& [name, value] : it->second.as_object()) {
      auto p = read_profile(value, profiles.member(name, true));
      if (!p) return Failed(std::move(p.error()));
      s.profiles.emplace(name, StoredProfile{})
          .first->second.record = std::make_unique<ProfileState>(std::move(*p));
    }
  }
  return s;
}

std::expected<ProfileState, Fault> read_profile_text(std::string_view text) {
  json::ParseOptions options;
  options.reject_duplicate_members = true;
  auto value = json::parse(text, options);
  if (!value) return Failed(Fault{value.error().to_string(), {}});
  return read_profile(*value, Where{});
}

// ----- the same rules straight on the text -----

using json_scan::Walk;

bool text_at(Walk& walk, std::size_t depth) { return walk.peek() == '"' && walk.value(depth); }

bool nullable_text_at(Walk& walk, std::size_t depth) {
  const char c = walk.peek();
  return (c == '"' || c == 'n') && walk.value(depth);
}

// Walks the object that comes next (`depth` containers around it). A member named in `known`
// must come once and pass `check(index of its name, walk)`; the others need only be valid;
// the names whose bits are set in `required` must be there. The walk refuses repeated keys in
// the values it passes over itself.
template <class Check>
bool members_at(Walk& walk, std::size_t depth, std::initializer_list<std::string_view> known,
                std::uint32_t required, Check&& check) {
  bool first = false;
  if (!walk.open_object(depth, first)) return false;
  std::uint32_t seen = 0;
  std::set<std::string, std::less<>> others;
  std::string scratch;
  std::string_view key;
  while (true) {
    switch (walk.member(first, key, scratch)) {
      case Walk::Next::kFault: return false;
      case Walk::Next::kEnd: return (seen & required) == required;
      case Walk::Next::kMember: break;
    }
    auto it = std::find(known.begin(), known.end(), key);
    if (it == known.end()) {
      if (!others.emplace(key).second || !walk.value(depth + 1)) return false;
      continue;
    }
    const auto index = static_cast<std::size_t>(it - known.begin());
    if (seen & (1u << index)) return false;
    seen |= 1u << index;
    if (!check(index, walk)) return false;
  }
}

bool credential_at(Walk& walk) {
  // token, token_type and stored_at are required text; the others text or null.
  return members_at(walk, 3,
                    {"token", "credential_id", "principal_id", "label", "token_type", "stored_at",
                     "last_validated_at"},
                    0b0110001, [](std::size_t index, Walk& w) {
                      return (0b0110001u >> index) & 1u ? text_at(w, 4) : nullable_text_at(w, 4);
                    });
}

bool profile_at(Walk& walk) {
  return members_at(walk, 2, {"base_url", "credential", "core_grants"}, 0,
                    [](std::size_t index, Walk& w) {
                      const char c = w.peek();
                      if (index == 0) return text_at(w, 3);
                      if (index == 1) return c == 'n' ? w.value(3) : c == '{' && credential_at(w);
                      return c == '{' && w.value(3);
                    });
}

// Every profile is left as its place in the text.
bool profiles_at(Walk& walk, StateFile& out) {
  bool first = false;
  if (!walk.open_object(1, first)) return false;
  std::string scratch;
  std::string_view name;
  while (true) {
    switch (walk.member(first, name, scratch)) {
      case Walk::Next::kFault: return false;
      case Walk::Next::kEnd: return true;
      case Walk::Next::kMember: break;
    }
    if (walk.peek() != '{') return false;
    const std::size_t begin = walk.pos();
    if (!profile_at(walk)) return false;
    // The file is written in name order, so the end is where each name goes.
    const std::size_t before = out.profiles.size();
    out.profiles.try_emplace(out.profiles.end(), std::string(name), begin, walk.pos() - begin);
    if (out.profiles.size() == before) return false;
  }
}

// read_state's rules on the text, without a tree: false on any fault, which the tree reader
// then names.
bool scan_state(std::string_view text, StateFile& out) {
  Walk walk(text, true);
  return members_at(walk, 0, {"version", "profiles"}, 0b01,
                    [&](std::size_t index, Walk& w) {
                      if (index == 1) return profiles_at(w, out);
                      std::string_view number;
                      if (!w.number(number)) return false;
                      auto v = json::Value::number_text(std::string(number)).as_u64();
                      if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return false;
                      out.version = static_cast<std::uint32_t>(*v);
                      return true;
                    }) &&
         walk.at_end();
}

}  // namespace

std::expected<StateFile, std::string> parse_state_whole(std::string_view text) {
  json::ParseOptions options;
  options.reject_duplicate_members = true;
  auto root = json::parse(text, options);
  if (!root) return std::unexpected(root.error().to_string());
  auto state = read_state(*root);
  if (state) return std::move(*state);
  // Syntax faults say where the reader stopped; record faults say where the value at fault is.
  std::string reason = std::move(state.error().what);
  if (auto at = json_position::locate(text, state.error().at)) reason += json_position::describe(*at);
  return std::unexpected(std::move(reason));
}

namespace {

// Why a text was refused; `not_utf8` when it is not UTF-8 at all, which is told first.
struct Refusal {
  std::string reason;
  bool not_utf8 = false;
};

// Reads the text, which the state keeps. A text the walk accepts is UTF-8 throughout (the walk
// checks every string, and nothing else may hold such bytes), so only a refused one needs
// `utf8_first` checked.
std::expected<StateFile, Refusal> read_kept(std::string&& text, bool utf8_first) {
  auto held = std::make_shared<StateText>(std::move(text));
  StateFile state;
  // The file as this program writes it first, in the lean pass; any other text is walked.
  held->written = form::read_written(held->bytes, state);
  if (!held->written) state = StateFile{};
  if (held->written || scan_state(held->bytes, state)) {
    if (!state.profiles.empty()) state.text = std::move(held);
    return state;
  }
  if (utf8_first && !json::is_valid_utf8(held->bytes))
    return std::unexpected(Refusal{"stream did not contain valid UTF-8", true});
  auto whole = parse_state_whole(held->bytes);
  if (!whole) return std::unexpected(Refusal{std::move(whole.error())});
  return std::move(*whole);
}

}  // namespace

std::expected<StateFile, std::string> parse_state(std::string_view text) {
  auto state = read_kept(std::string(text), false);
  if (!state) return std::unexpected(std::move(state.error().reason));
  return std::move(*state);
}

// ===== light profiles =====

StoredProfile::StoredProfile(const StoredProfile& other)
    : begin(other.begin),
      size(other.size),
      record(other.record ? std::make_unique<ProfileState>(*other.record) : nullptr) {}

StoredProfile& StoredProfile::operator=(const StoredProfile& other) {
  if (this != &other) *this = StoredProfile(other);
  return *this;
}

namespace {

// The record of a profile not looked at yet, from its text. That text passed the same rules
// when the file was read, so the default record is only a guard that is never reached.
ProfileState read_stored(const StateText* text, const StoredProfile& stored) {
  if (!text) return ProfileState{};
  auto record = read_profile_text(std::string_view(text->bytes).substr(stored.begin, stored.size));
  return record ? std::move(*record) : ProfileState{};
}

// True when the profile's text is already what the writer makes of its record, nested where
// the file puts a profile: the members it keeps, in their order, nothing null or empty that
// it leaves out, its indents, key order and escapes. Such a text is copied as it stands.
bool written_as_is(std::string_view text) {
  json_scan::PrettyCheck check(text);
  // An optional member comes after a required one, so it starts with the comma.
  auto member = [&](std::size_t level, std::string_view key, bool required, auto&& body) {
    const std::size_t at = check.pos();
    if (check.literal(",") && check.line(level) && check.literal("\"") && check.literal(key) &&
        check.literal("\": "))
      return body();
    check.rewind(at);
    return !required;
  };
  auto text_member = [&](std::size_t level, std::string_view key, bool required) {
    return member(level, key, required, [&] { return check.string(); });
  };
  auto credential = [&] {
    return check.literal("{") && check.line(4) && check.literal("\"token\": ") && check.string() &&
           text_member(4, "credential_id", false) && text_member(4, "principal_id", false) &&
           text_member(4, "label", false) && text_member(4, "token_type", true) &&
           text_member(4, "stored_at", true) && text_member(4, "last_validated_at", false) &&
           check.line(3) && check.literal("}");
  };
  // An empty grant cache is left out.
  auto grants = [&] { return !check.literal("{}") && check.value(3); };
  return check.literal("{") && check.line(3) && check.literal("\"base_url\": ") && check.string() &&
         member(3, "credential", false, credential) && member(3, "core_grants", false, grants) &&
         check.line(2) && check.literal("}") && check.at_end();
}

// Calls `use` with the profile's record; one not kept is built for the call only, so going
// through every profile holds one record at a time.
template <class Use>
void with_record(const StateFile& state, const StoredProfile& stored, Use&& use) {
  if (stored.record) return use(*stored.record);
  use(read_stored(state.text.get(), stored));
}

// The record of a profile, built from its text on the first look and then kept.
ProfileState& kept(const StateFile& state, const StoredProfile& stored) {
  if (!stored.record) stored.record = std::make_unique<ProfileState>(read_stored(state.text.get(), stored));
  return *stored.record;
}

}  // namespace

const ProfileState* StateFile::profile(std::string_view name) const {
  auto it = profiles.find(name);
  return it == profiles.end() ? nullptr : &kept(*this, it->second);
}

ProfileState& StateFile::profile_mut(std::string_view name) {
  auto it = profiles.find(name);
  if (it == profiles.end()) {
    it = profiles.emplace(std::string(name), StoredProfile{}).first;
    it->second.record = std::make_unique<ProfileState>();
  }
  return kept(*this, it->second);
}

json::Value StateFile::to_json() const {
  json::Object by_name;
  for (const auto& [name, stored] : profiles)
    with_record(*this, stored, [&](const ProfileState& p) { by_name.emplace(name, p.to_json()); });
  return json::Value::record({{"version", version}, {"profiles", std::move(by_name)}});
}

namespace {

// Where, in a text in the written form, the bytes that the writer puts before a profile's own
// (`separator`, the quoted name, ": ") begin, when they are right before the profile's text at
// `begin`; npos when they are not.
std::size_t lead_in(std::string_view text, std::size_t begin, std::string_view separator,
                    std::string_view name, std::string& scratch) {
  constexpr auto npos = std::string_view::npos;
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    // Written as it is, between quotes: compared in place.
    const std::size_t size = separator.size() + name.size() + 4;
    if (begin < size) return npos;
    const std::string_view before = text.substr(begin - size, size);
    return before.starts_with(separator) && before[separator.size()] == '"' &&
                   before.substr(separator.size() + 1, name.size()) == name &&
                   before.ends_with("\": ")
               ? begin - size
               : npos;
  }
  scratch.assign(separator);
  json::write_string(name, scratch);
  scratch += ": ";
  if (begin < scratch.size() || text.substr(begin - scratch.size(), scratch.size()) != scratch) return npos;
  return begin - scratch.size();
}

}  // namespace

std::string encode_state(const StateFile& state) {
  const StateText* text = state.text.get();
  std::string out;
  if (text) out.reserve(text->bytes.size() + 64);
  out += "{\n  \"version\": ";
  out += std::to_string(state.version);
  out += ",\n  \"profiles\": {";
  // A text in the written form is copied around the profiles that changed: [copy_from,
  // copy_to) of it is already known to be exactly what goes next, and is copied in one piece.
  std::size_t copy_from = 0;
  std::size_t copy_to = 0;
  auto copy = [&] {
    if (copy_to > copy_from) out.append(text->bytes, copy_from, copy_to - copy_from);
    copy_from = copy_to = 0;
  };
  std::string one;
  std::string scratch;
  bool first = true;
  for (const auto& [name, stored] : state.profiles) {
    const std::string_view separator = first ? "\n    " : ",\n    ";
    first = false;
    if (!stored.record && text && text->written && stored.size != 0) {
      const std::size_t from = lead_in(text->bytes, stored.begin, separator, name, scratch);
      if (from != std::string_view::npos) {
        if (copy_to == copy_from || copy_to != from) {
          copy();
          copy_from = from;
        }
        copy_to = stored.begin + stored.size;
        continue;
      }
    }
    copy();
    out += separator;
    json::write_string(name, out);
    out += ": ";
    if (!stored.record && text) {
      const std::string_view as_read = std::string_view(text->bytes).substr(stored.begin, stored.size);
      if (text->written || written_as_is(as_read)) {
        out += as_read;
        continue;
      }
    }
    with_record(state, stored, [&](const ProfileState& p) { one = json::write_pretty(p.to_json()); });
    // Written alone, a profile starts at the left margin; here it sits four spaces in, and
    // its line breaks are all structure (a break inside a string is escaped).
    for (char c : one) {
      out.push_back(c);
      if (c == '\n') out.append(4, ' ');
    }
    secret::wipe(one);
  }
  copy();
  out += state.profiles.empty() ? "}\n}" : "\n  }\n}";
  return out;
}

// ===== the store =====

namespace {

std::string os_reason(int err) { return std::generic_category().message(err); }

constexpr const char* kAccessMessage = "CLI local state could not be accessed";

// Reads a whole regular file; the error is its reason. Anything else (a FIFO, a device) is
// refused without waiting on it: the state lock is held meanwhile, and every other run would
// wait too. The file holds tokens: the buffers it passed through are wiped, and the caller
// wipes the text once it has been read.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto text = file_read::read_whole(path, {.regular_only = true, .sensitive = true});
  if (!text) return std::unexpected(text.error().reason());
  return std::move(*text);
}

}  // namespace

CliError state_error(std::string code, const std::filesystem::path& path, std::string reason) {
  return CliError(std::move(code), kAccessMessage, 400, ExitKind::kInput)
      .with_detail("path", path.string())
      .with_detail("reason", std::move(reason));
}

StateLock::StateLock(StateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);
}

StateStore::StateStore(std::filesystem::path dir)
    : dir_(std::move(dir)), state_path_(dir_ / "state.json"), lock_path_(dir_ / "state.lock") {}

Result<StateStore> StateStore::load(const system::System& sys,
                                    const std::optional<std::filesystem::path>& override_dir) {
  std::filesystem::path dir;
  if (override_dir) {
    dir = *override_dir;
  } else if (auto from_env = sys.env(kStateDirEnv); from_env && json::is_valid_utf8(*from_env)) {
    // Set but empty is used as it is (and fails below): an empty value is a mistake to
    // report, not a reason to fall back to the default folder silently.
    dir = *from_env;
  } else if (auto config = app_dirs::config_dir(sys)) {
    dir = *config;
  } else {
    return fail(CliError("state_dir_unavailable", "CLI local state directory could not be resolved",
                         500, ExitKind::kInternal));
  }

  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(state_error("state_dir_create_failed", dir, ec.message()));
  }
  // Tokens live here: only the owner may enter, also when the folder existed before. A folder
  // already closed to everyone else is left as it is, and so is one on a read-only mount (a
  // mounted secret or configuration volume), where nothing can be written for the mode to
  // guard: either still serves the commands that only read it.
  struct stat st {};
  if ((::stat(dir.c_str(), &st) != 0 || (st.st_mode & 077) != 0) && ::chmod(dir.c_str(), 0700) != 0 &&
      errno != EROFS)
    return fail(state_error("state_permission_failed", dir, os_reason(errno)));
  return StateStore(std::move(dir));
}

std::expected<StateLock, StateStore::LockFailure> StateStore::take_lock() const {
  // Close-on-exec: a helper process we start must not inherit, and so prolong, the lock.
  auto opened = atomic_file::open_lock_file(lock_path_);
  bool folder_unwritable = false;
  if (!opened && (opened.error() == EROFS || opened.error() == EACCES || opened.error() == EPERM)) {
    // Where the lock file cannot be written (a read-only mount, a folder or file without write
    // permission), one that exists still locks when opened for reading; a write under it then
    // fails on its own. Where it does not exist, the folder cannot receive it.
    const int fd = ::open(lock_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
      opened = fd;
    } else if (errno == ENOENT) {
      folder_unwritable = true;
    } else {
      opened = std::unexpected(errno);
    }
  }
  if (!opened) {
    const int e = opened.error();
    CliError error = state_error("state_lock_open_failed", lock_path_,
                                 atomic_file::refused_link(lock_path_, e).value_or(os_reason(e)));
    if (folder_unwritable) error.with_detail("directory", dir_.string());
    return std::unexpected(LockFailure{std::move(error), folder_unwritable});
  }
  if (::flock(*opened, LOCK_EX) != 0) {
    int e = errno;
    ::close(*opened);
    return std::unexpected(LockFailure{state_error("state_lock_failed", lock_path_, os_reason(e))});
  }
  return StateLock(*opened);
}

Result<StateLock> StateStore::lock() const {
  auto held = take_lock();
  if (!held) return fail(std::move(held.error().error));
  return std::move(*held);
}

Result<StateFile> StateStore::read_without_lock(const StateLock&) const { return read_state_file(); }

Result<StateFile> StateStore::read_state_file() const {
  struct stat st {};
  if (::stat(state_path_.c_str(), &st) != 0) {
    int e = errno;
    // No file yet is the empty state. So is a path that cannot be reached at all (a folder
    // on the way missing its search right, not a folder, or too long): the write that would
    // follow fails on the same path. Anything else (an I/O error, a link loop) must not pass
    // for "empty": the next update would write a state without the other profiles.
    if (e == ENOENT || e == ENOTDIR || e == EACCES || e == ENAMETOOLONG) return StateFile{};
    return fail(state_error("state_read_failed", state_path_, os_reason(e)));
  }
  auto text = read_file(state_path_);
  if (!text) return fail(state_error("state_read_failed", state_path_, std::move(text.error())));
  // The state keeps the text (and wipes it when it goes).
  auto state = read_kept(std::move(*text), true);
  if (!state && state.error().not_utf8)
    return fail(state_error("state_read_failed", state_path_, std::move(state.error().reason)));
  if (!state) {
    return fail(CliError("state_invalid", "CLI local state is invalid", 400, ExitKind::kInput)
                    .with_detail("path", state_path_.string())
                    .with_detail("reason", std::move(state.error().reason)));
  }
  return std::move(*state);
}

Result<void> StateStore::write_without_lock(const StateLock&, const StateFile& state) const {
  std::string text = encode_state(state);
  // Only writers holding the lock make temporary files of the state, so any beside it now is
  // the leftover of a run that died (each a full copy with the token).
  auto written = atomic_file::replace(state_path_, text, {.leftovers = atomic_file::Leftovers::kAllStale});
  secret::wipe(text);
  if (written) return {};
  const atomic_file::Failure& f = written.error();
  switch (f.step) {
    case atomic_file::Step::kPermission:
      return fail(state_error("state_permission_failed", f.path, f.reason()));
    case atomic_file::Step::kReplace:
      return fail(state_error("state_replace_failed", f.path, f.reason()));
    case atomic_file::Step::kCreate:
    case atomic_file::Step::kWrite:
      break;
  }
  return fail(state_error("state_write_failed", f.path, f.reason()));
}

Result<StateFile> StateStore::read() const {
  auto held = take_lock();
  if (held) return read_state_file();
  // Every write replaces the file whole by rename: read without the lock, it is the old file
  // or the new one.
  if (held.error().folder_unwritable) return read_state_file();
  return fail(std::move(held.error().error));
}

Result<void> StateStore::update(const std::function<void(StateFile&)>& change) const {
  auto held = lock();
  if (!held) return fail(std::move(held.error()));
  auto state = read_without_lock(*held);
  if (!state) return fail(std::move(state.error()));
  change(*state);
  return write_without_lock(*held, *state);
}

// ===== names =====

namespace {

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '@' || c == '_';
}

}  // namespace

Result<void> validate_name(std::string_view field, std::string_view value) {
  std::string_view name = keys::trim(value);
  const char* reason = nullptr;
  if (name.empty()) {
    reason = "must not be empty";
  } else if (name.size() > 128) {
    reason = "must be 128 bytes or less";
  } else if (!std::all_of(name.begin(), name.end(), is_name_byte)) {
    reason = "contains unsupported characters";
  }
  if (!reason) return {};
  return fail(CliError(std::string(field) + "_invalid", "CLI state name is invalid", 400,
                       ExitKind::kUsage)
                  .with_detail("field", std::string(field))
                  .with_detail("reason", reason));
}

// ===== state changes =====

void save_base_url(StateFile& state, std::string_view profile, std::string_view base_url) {
  state.profile_mut(profile).base_url = std::string(base_url);
}

void stamp_check(StateFile& state, std::string_view profile, std::string_view checked_token,
                 std::string_view now) {
  ProfileState& p = state.profile_mut(profile);
  if (p.credential && p.credential->token == secret::Secret(checked_token))
    p.credential->last_validated_at = std::string(now);
}

void store_credential(StateFile& state, std::string_view profile, const NewCredential& credential,
                      std::string_view now) {
  ProfileState& p = state.profile_mut(profile);
  p.core_grants.clear();
  CredentialState c;
  c.token = secret::Secret(credential.token);
  c.credential_id = std::string(credential.credential_id);
  c.principal_id = std::string(credential.principal_id);
  if (credential.label) c.label = std::string(*credential.label);
  c.token_type = std::string(credential.token_type);
  c.stored_at = std::string(now);
  p.credential = std::move(c);
}

void clear_credential(StateFile& state, std::string_view profile) {
  ProfileState& p = state.profile_mut(profile);
  p.credential.reset();
  p.core_grants.clear();
}

namespace {

// No usable "expires_at", or 30 seconds of life or less left.
bool grant_expiring(const json::Value& grant, std::int64_t now) {
  const json::Value* expires_at = grant.find("expires_at");
  if (!expires_at || !expires_at->is_number()) return true;
  auto at = expires_at->as_i64();
  return !at || *at <= now + kGrantMinLifeSeconds;
}

const json::Value* text_at(const json::Value* v, std::initializer_list<std::string_view> path) {
  for (std::string_view key : path) {
    if (!v) return nullptr;
    v = v->find(key);
  }
  return v && v->is_string() ? v : nullptr;
}

}  // namespace

bool contradicted_admission(const json::Value& older, const json::Value& newer) {
  const json::Value* a = older.find("claims");
  const json::Value* b = newer.find("claims");
  if (!a || !b) return false;
  const json::Value* b_actor = text_at(b, {"actor_id"});
  const json::Value* b_branch = text_at(b, {"target", "identity", "branch_id"});
  if (!b_actor || !b_branch) return false;
  const json::Value* a_actor = text_at(a, {"actor_id"});
  const json::Value* a_branch = text_at(a, {"target", "identity", "branch_id"});
  if (!a_actor || !a_branch || !(*a_actor == *b_actor) || !(*a_branch == *b_branch)) return false;
  for (std::string_view key : {"permission_version", "token_version", "policy_revision", "target"}) {
    const json::Value* x = a->find(key);
    const json::Value* y = b->find(key);
    if (!x && !y) continue;
    if (!x || !y || !(*x == *y)) return true;
  }
  return false;
}

void store_grant(StateFile& state, std::string_view profile, std::string key, json::Value grant,
                 const std::optional<std::string>& session, std::int64_t now) {
  json::Object& grants = state.profile_mut(profile).core_grants;
  grants.erase_if([&](const auto& entry) {
    return grant_expiring(entry.second, now) || contradicted_admission(entry.second, grant);
  });
  if (grants.size() >= kGrantCap) grants.erase(grants.begin());
  grant.set("cli_session", optional_text(session));
  grants.insert_or_assign(std::move(key), std::move(grant));
}

void discard_grant(StateFile& state, std::string_view profile, std::string_view key) {
  json::Object& grants = state.profile_mut(profile).core_grants;
  if (auto it = grants.find(key); it != grants.end()) grants.erase(it);
}

void remove_session_grants(StateFile& state, std::string_view profile, std::string_view session) {
  state.profile_mut(profile).core_grants.erase_if([&](const auto& entry) {
    const json::Value* bound = entry.second.find("cli_session");
    return bound && bound->is_string() && bound->as_string() == session;
  });
}

}  // namespace velmora::state
