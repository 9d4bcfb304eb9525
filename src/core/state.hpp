#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "core/system.hpp"

// The local state file: profiles with their base URL, the stored sign-in credential and the
// cache of Core admission grants. Many processes share it, so every access takes an exclusive
// lock (only a read in a folder that cannot receive the lock file goes without), every read
// sees a whole file and every change is a read-modify-write under that lock.
namespace velmora::state {

// The platform API used when a profile names no base URL of its own.
inline constexpr const char* kDefaultBaseUrl = "https://api.velmora.run";

// Most grants a profile keeps; storing one more evicts the smallest key.
inline constexpr std::size_t kGrantCap = 32;
// A grant with this many seconds of life or less is not worth keeping.
inline constexpr std::int64_t kGrantMinLifeSeconds = 30;

// ----- records -----

struct CredentialState {
  secret::Secret token;
  std::optional<std::string> credential_id;
  std::optional<std::string> principal_id;
  std::optional<std::string> label;
  std::string token_type;
  std::string stored_at;
  std::optional<std::string> last_validated_at;

  // Members in file order; the optional ones only when present. Holds the token.
  json::Value to_json() const;
};

struct ProfileState {
  std::string base_url = kDefaultBaseUrl;
  std::optional<CredentialState> credential;
  // Grant key to the grant object exactly as the platform gave it (plus "cli_session").
  json::Object core_grants;

  json::Value to_json() const;
};

// The file's text, kept while a state read from it lives and wiped when the last one goes.
struct StateText;

// A profile of a state as read: its place in the file's text, until something looks at it;
// its record is then built from that text (by the reader that checked it) and kept. A
// profile added in code has its record from the start.
struct StoredProfile {
  std::size_t begin = 0;
  std::size_t size = 0;
  // Built on the first look; const readers build it too, so it is mutable.
  mutable std::unique_ptr<ProfileState> record;

  StoredProfile() = default;
  StoredProfile(std::size_t at, std::size_t length) : begin(at), size(length) {}
  StoredProfile(const StoredProfile& other);
  StoredProfile& operator=(const StoredProfile& other);
  StoredProfile(StoredProfile&&) noexcept = default;
  StoredProfile& operator=(StoredProfile&&) noexcept = default;
};

struct StateFile {
  std::uint32_t version = 1;
  std::map<std::string, StoredProfile, std::less<>> profiles;

  // The profile stored under exactly that name (bytes compared, nothing trimmed).
  const ProfileState* profile(std::string_view name) const;
  // The same for change; a missing profile is inserted with the defaults first.
  ProfileState& profile_mut(std::string_view name);
  json::Value to_json() const;

  // The text the profiles not looked at yet are read from (null when none was read).
  std::shared_ptr<const StateText> text;
};

// The branch target of a CLI session. Never stored in the state file; it has no reader.
struct SessionTargetState {
  std::string org;
  std::string project;
  std::string instance;
  std::optional<std::string> branch;

  // "org", "project", "instance", then "branch" only when present.
  json::Value to_json() const;
  friend bool operator==(const SessionTargetState&, const SessionTargetState&) = default;
};

// ----- the file's text -----

// Strict reading: duplicate members, wrong types, null where it does not mean "none", a
// version that is no unsigned 32-bit integer and text after the root are faults; members
// the records do not know are dropped (grant entries stay whole). The error text names the
// fault and where it is.
// Only the profiles a command looks at get their record built; the others stay a place in
// the text, which the state keeps (and wipes when it goes).
std::expected<StateFile, std::string> parse_state(std::string_view text);
// The same rules with every record built at once from a tree of the whole text: what gives
// a fault its message, and what the reading above must agree with.
std::expected<StateFile, std::string> parse_state_whole(std::string_view text);

// Two-space pretty JSON, no final line feed.
std::string encode_state(const StateFile& state);

// ----- the store -----

// Proof that the caller holds the exclusive lock on "state.lock"; closing it releases the
// lock. Never keep one across a network request.
class StateLock {
 public:
  StateLock(StateLock&& other) noexcept;
  StateLock& operator=(StateLock&& other) = delete;
  StateLock(const StateLock&) = delete;
  ~StateLock();

 private:
  friend class StateStore;
  explicit StateLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

class StateStore {
 public:
  // Picks the state directory (the override, else "VELMORA_CLI_STATE_DIR" when it is set and
  // valid UTF-8, even when empty, else the per-user configuration folder), creates it with
  // its parents and sets it to mode 0700 unless it already grants nothing to group and others.
  static Result<StateStore> load(const system::System& sys,
                                 const std::optional<std::filesystem::path>& override_dir);

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& state_path() const { return state_path_; }
  const std::filesystem::path& lock_path() const { return lock_path_; }

  // Opens "state.lock" (close-on-exec, never through a symbolic link; for reading only where
  // it cannot be written) and waits, without limit, for the exclusive lock. A missing lock
  // file that cannot be made because the folder cannot be written fails with the detail
  // "directory" naming the folder.
  Result<StateLock> lock() const;
  // A missing "state.json" is the empty state; any other failure to reach it is an error, and
  // so is anything but a regular file there (never waited on).
  Result<StateFile> read_without_lock(const StateLock& held) const;
  // Replaces "state.json" atomically (mode 0600), first removing the temporary files that
  // killed runs left beside it.
  Result<void> write_without_lock(const StateLock& held, const StateFile& state) const;

  // Lock, read, release. Where the lock file is missing and cannot be made because the folder
  // cannot be written (a read-only mount, a mounted secret volume, a folder without write
  // permission), the file is read without the lock: every write replaces it whole by rename,
  // so the read sees the old file or the new one. Nothing is ever written here.
  Result<StateFile> read() const;
  // Lock, read, change, write, release. The change works on the content read under the lock
  // and must not use the store itself. The file is rewritten even when nothing changed.
  Result<void> update(const std::function<void(StateFile&)>& change) const;

 private:
  StateStore(std::filesystem::path dir);
  // "state.json" as it is; the caller holds the lock or cannot make one.
  Result<StateFile> read_state_file() const;
  struct LockFailure {
    CliError error;
    // The lock file is missing and cannot be made: the folder cannot be written.
    bool folder_unwritable = false;
  };
  std::expected<StateLock, LockFailure> take_lock() const;

  std::filesystem::path dir_;
  std::filesystem::path state_path_;
  std::filesystem::path lock_path_;
};

inline constexpr const char* kStateDirEnv = "VELMORA_CLI_STATE_DIR";

// The error of a failed file operation: the code given, "CLI local state could not be
// accessed", 400, exit kind 2, details "path" and "reason".
CliError state_error(std::string code, const std::filesystem::path& path, std::string reason);

// The state-name rule for profile, session and target names: after white space at both ends
// is set aside, 1 to 128 bytes of ASCII letters, digits and "+-./:=@_". Failure
// "{field}_invalid". The caller goes on with its value unchanged.
Result<void> validate_name(std::string_view field, std::string_view value);

// ----- state changes (each one runs inside one `update`, on the invocation's profile, which
// it creates when missing) -----

void save_base_url(StateFile& state, std::string_view profile, std::string_view base_url);

// Marks the stored credential as checked now, but only while it is still the credential whose
// token was checked: one stored by another process in the meantime stays unmarked.
void stamp_check(StateFile& state, std::string_view profile, std::string_view checked_token,
                 std::string_view now);

struct NewCredential {
  std::string_view token;
  std::string_view credential_id;
  std::string_view principal_id;
  std::optional<std::string_view> label;
  std::string_view token_type;
};

// Replaces the credential (stored now, never checked yet) and empties the grant cache.
void store_credential(StateFile& state, std::string_view profile, const NewCredential& credential,
                      std::string_view now);

// Removes the credential and empties the grant cache.
void clear_credential(StateFile& state, std::string_view profile);

// Prunes expired and contradicted grants, caps the cache, stamps the grant with the
// invocation's session (null without one) and inserts it under its key. `now` is whole Unix
// seconds.
void store_grant(StateFile& state, std::string_view profile, std::string key, json::Value grant,
                 const std::optional<std::string>& session, std::int64_t now);

void discard_grant(StateFile& state, std::string_view profile, std::string_view key);

// Removes every grant whose "cli_session" is text equal, byte for byte, to the session name.
void remove_session_grants(StateFile& state, std::string_view profile, std::string_view session);

// True when a newer admission grant shows that an older one no longer holds: both have
// "claims" naming the same actor and the same branch, and one of "permission_version",
// "token_version", "policy_revision", "target" differs (present on one side only, or unequal).
bool contradicted_admission(const json::Value& older, const json::Value& newer);

}  // namespace velmora::state
