// The state store: its directory, the lock, reads and atomic rewrites, with real processes
// for the guarantees that only concurrency shows.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/state.hpp"
#include "support/fake_system.hpp"
#include "support/leftover_files.hpp"
#include "support/temp_dir.hpp"

namespace velmora::state::state_store_test {
namespace {

using testing::FakeSystem;
using test_support::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

FakeSystem env_with_state_dir(const std::filesystem::path& dir) {
  FakeSystem sys;
  sys.env_vars[kStateDirEnv] = dir.string();
  return sys;
}

StateStore store_at(const std::filesystem::path& dir) {
  auto store = StateStore::load(env_with_state_dir(dir), std::nullopt);
  EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().code);
  return std::move(*store);
}

// Every name in the folder but the state file and its lock.
std::set<std::string> temp_files(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name != "state.json" && name != "state.lock") out.insert(name);
  }
  return out;
}

std::string detail_text(const CliError& e, std::string_view key) {
  const json::Value* v = e.detail(key);
  return v && v->is_string() ? v->as_string() : "<none>";
}

void expect_access_error(const CliError& e, std::string_view code,
                         const std::filesystem::path& path) {
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.message, "CLI local state could not be accessed");
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.exit_kind, ExitKind::kInput);
  EXPECT_EQ(detail_text(e, "path"), path.string());
  EXPECT_NE(detail_text(e, "reason"), "<none>");
}

// ----- directory -----

TEST(StateStoreLoad, PicksTheDirectoryInOrderAndProtectsIt) {
  TempDir tmp;
  FakeSystem sys;
  sys.env_vars["HOME"] = (tmp / "home").string();
  auto home_default = StateStore::load(sys, std::nullopt);
  ASSERT_TRUE(home_default.has_value());
  EXPECT_EQ(home_default->dir(), tmp / "home/.config/velmora");
  EXPECT_EQ(home_default->state_path(), tmp / "home/.config/velmora/state.json");
  EXPECT_EQ(home_default->lock_path(), tmp / "home/.config/velmora/state.lock");
  EXPECT_EQ(mode_of(home_default->dir()), 0700u);

  sys.env_vars["XDG_CONFIG_HOME"] = (tmp / "xdg").string();
  EXPECT_EQ(StateStore::load(sys, std::nullopt)->dir(), tmp / "xdg/velmora");

  sys.env_vars[kStateDirEnv] = "\xFF\xFE";  // not UTF-8: as if unset
  EXPECT_EQ(StateStore::load(sys, std::nullopt)->dir(), tmp / "xdg/velmora");

  sys.env_vars[kStateDirEnv] = (tmp / "from-env/a/b").string();
  auto from_env = StateStore::load(sys, std::nullopt);
  ASSERT_TRUE(from_env.has_value());
  EXPECT_EQ(from_env->dir(), tmp / "from-env/a/b");
  EXPECT_EQ(mode_of(tmp / "from-env/a/b"), 0700u);

  EXPECT_EQ(StateStore::load(sys, tmp / "override")->dir(), tmp / "override");
  // Loading prepares the folder; the files come with the first lock and update.
  EXPECT_FALSE(std::filesystem::exists(tmp / "override/state.json"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "override/state.lock"));
}

TEST(StateStoreLoad, ExistingLooseDirectoryIsTightened) {
  TempDir tmp;
  auto dir = tmp / "state";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  store_at(dir);
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(StateStoreLoad, ADirectoryClosedToOthersIsLeftAsItIs) {
  const std::pair<mode_t, mode_t> cases[] = {{0700, 0700}, {0500, 0500}, {0750, 0700}, {0701, 0700}};
  for (auto [before, after] : cases) {
    TempDir tmp;
    auto dir = tmp / "state";
    std::filesystem::create_directory(dir);
    ASSERT_TRUE(store_at(dir).update([](StateFile& st) { save_base_url(st, "prod", "https://p"); }));
    ::chmod(dir.c_str(), before);
    auto store = StateStore::load(env_with_state_dir(dir), std::nullopt);
    ASSERT_TRUE(store.has_value()) << std::oct << before;
    EXPECT_EQ(mode_of(dir), after) << std::oct << before;
    auto read = store->read();
    ASSERT_TRUE(read.has_value()) << std::oct << before << " " << read.error().code;
    EXPECT_EQ(read->profile("prod")->base_url, "https://p");
    ::chmod(dir.c_str(), 0700);
  }
}

// A state folder on a read-only mount still serves commands that only read it, with its lock
// file or without one (which it cannot receive), and whatever its mode (which cannot be
// changed there); one that writes fails with a state error, which names the folder when the
// lock file is what it cannot make. A mount needs its own namespace, which a child process
// makes where the system lets it.
TEST(StateStoreLoad, AReadOnlyMountServesReads) {
  const std::pair<bool, mode_t> cases[] = {{true, 0700}, {false, 0700}, {false, 0755}};
  for (auto [lock_file, mode] : cases) {
    SCOPED_TRACE(std::string(lock_file ? "with state.lock, mode " : "without state.lock, mode ") +
                 (mode == 0755 ? "0755" : "0700"));
    TempDir tmp;
    auto dir = tmp / "state";
    std::filesystem::create_directory(dir);
    ASSERT_TRUE(store_at(dir).update([](StateFile& st) { save_base_url(st, "prod", "https://p"); }));
    if (!lock_file) std::filesystem::remove(dir / "state.lock");
    ::chmod(dir.c_str(), mode);
    enum Outcome { kReadsAndRefusesWrites, kLoadFailed, kReadFailed, kWriteDidNotFail, kNoMount = 77 };
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        ::_exit(kNoMount);
      auto store = StateStore::load(env_with_state_dir(dir), std::nullopt);
      if (!store) ::_exit(kLoadFailed);
      auto read = store->read();
      if (!read || !read->profile("prod") || read->profile("prod")->base_url != "https://p") ::_exit(kReadFailed);
      auto write = store->update([](StateFile& st) { save_base_url(st, "prod", "https://q"); });
      const bool refused =
          lock_file ? !write && write.error().code == "state_write_failed"
                    : !write && write.error().code == "state_lock_open_failed" &&
                          detail_text(write.error(), "directory") == dir.string() &&
                          detail_text(write.error(), "path") == (dir / "state.lock").string() &&
                          detail_text(write.error(), "reason") == "Read-only file system";
      ::_exit(refused ? kReadsAndRefusesWrites : kWriteDidNotFail);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no read-only mount can be made here";
    EXPECT_EQ(WEXITSTATUS(status), kReadsAndRefusesWrites);
    EXPECT_EQ(std::filesystem::exists(dir / "state.lock"), lock_file);
    EXPECT_EQ(mode_of(dir), mode);
    EXPECT_EQ(store_at(dir).read()->profile("prod")->base_url, "https://p");
  }
}

TEST(StateStoreLoad, FailuresNameTheDirectory) {
  FakeSystem nobody;
  auto unavailable = StateStore::load(nobody, std::nullopt);
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error().code, "state_dir_unavailable");
  EXPECT_EQ(unavailable.error().message, "CLI local state directory could not be resolved");
  EXPECT_EQ(unavailable.error().status, 500);
  EXPECT_EQ(unavailable.error().exit_kind, ExitKind::kInternal);

  // Set but empty is a value, not "unset".
  FakeSystem empty;
  empty.env_vars["HOME"] = "/nonexistent-home";
  empty.env_vars[kStateDirEnv] = "";
  auto e = StateStore::load(empty, std::nullopt);
  ASSERT_FALSE(e.has_value());
  expect_access_error(e.error(), "state_permission_failed", "");

  TempDir tmp;
  put(tmp / "plain-file", "x");
  auto f = StateStore::load(env_with_state_dir(tmp / "plain-file"), std::nullopt);
  ASSERT_FALSE(f.has_value());
  expect_access_error(f.error(), "state_dir_create_failed", tmp / "plain-file");

  // A folder of someone else's cannot be made private: refused rather than used as it is.
  // (Root may change any folder, so this only runs for an ordinary user.)
  const auto foreign = std::filesystem::temp_directory_path();
  struct stat st {};
  if (::geteuid() != 0 && ::stat(foreign.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
    auto p = StateStore::load(env_with_state_dir(foreign), std::nullopt);
    ASSERT_FALSE(p.has_value());
    expect_access_error(p.error(), "state_permission_failed", foreign);
  }
}

// ----- reading and writing -----

TEST(StateStoreFile, MissingFileReadsEmptyAndTheFirstUpdateCreatesIt) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  auto s = store.read();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->version, 1u);
  EXPECT_TRUE(s->profiles.empty());
  EXPECT_FALSE(std::filesystem::exists(store.state_path()));

  ASSERT_TRUE(store.update([](StateFile&) {}).has_value());
  EXPECT_EQ(slurp(store.state_path()), "{\n  \"version\": 1,\n  \"profiles\": {}\n}");
  EXPECT_EQ(mode_of(store.state_path()), 0600u);

  ::chmod(store.state_path().c_str(), 0644);
  ASSERT_TRUE(store.update([](StateFile& st) { save_base_url(st, "dev", "https://d"); }).has_value());
  EXPECT_EQ(mode_of(store.state_path()), 0600u);
  EXPECT_EQ(store.read()->profile("dev")->base_url, "https://d");

  // Only the state file and its lock live in the folder: no temporary file stays behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"state.json", "state.lock"}));
}

TEST(StateStoreFile, UpdateKeepsWhatOthersWroteAndAVersionItDoesNotKnow) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  put(store.state_path(), R"({"version": 7, "profiles": {"other": {"base_url": "o"}}})");
  ASSERT_TRUE(store.update([](StateFile& st) { clear_credential(st, "prod"); }).has_value());
  EXPECT_EQ(slurp(store.state_path()), R"({
  "version": 7,
  "profiles": {
    "other": {
      "base_url": "o"
    },
    "prod": {
      "base_url": "https://api.velmora.run"
    }
  }
})");
}

TEST(StateStoreFile, InvalidContentStopsReadersAndUpdatesAndIsLeftAlone) {
  const char* invalid[] = {"", "{not json", R"({"profiles": {}})", R"({"version": 1} trailing)"};
  for (const char* text : invalid) {
    TempDir tmp;
    StateStore store = store_at(tmp.path());
    put(store.state_path(), text);
    auto r = store.read();
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().code, "state_invalid");
    EXPECT_EQ(r.error().message, "CLI local state is invalid");
    EXPECT_EQ(r.error().exit_kind, ExitKind::kInput);
    EXPECT_EQ(detail_text(r.error(), "path"), store.state_path().string());
    auto u = store.update([](StateFile& st) { save_base_url(st, "prod", "x"); });
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().code, "state_invalid");
    EXPECT_EQ(slurp(store.state_path()), text);
  }
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  put(store.state_path(), "{\n  \"version\": 1,\n}");
  EXPECT_EQ(detail_text(store.read().error(), "reason"), "expected member name at line 3 column 1");
}

// Bytes that are not UTF-8 anywhere in the file are told as such, before any other fault.
TEST(StateStoreFile, TextThatIsNotUtf8IsAReadFailureWhereverTheBytesAre) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  const std::string texts[] = {
      "{\"version\": 1, \"profiles\": {\"p\": {\"base_url\": \"a\xFF\"}}}",
      "{\"version\": 1, \"x\": {\"k\": [\"\xED\xA0\x80\"]}}",
      "{\"version\": 1}\xC3",
      "{\xFF",
      "\xEF\xBB\xBF{\"version\": 1}\xC0\xAF",
  };
  for (const auto& text : texts) {
    put(store.state_path(), text);
    auto read = store.read();
    ASSERT_FALSE(read.has_value()) << text;
    expect_access_error(read.error(), "state_read_failed", store.state_path());
    EXPECT_EQ(detail_text(read.error(), "reason"), "stream did not contain valid UTF-8") << text;
  }
}

TEST(StateStoreFile, UnreachableContentIsAReadFailureNeverAnEmptyState) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());

  put(store.state_path(), "{\"version\": 1, \"profiles\": {\"\xC3\x28\": {}}}");
  auto utf8 = store.read();
  ASSERT_FALSE(utf8.has_value());
  expect_access_error(utf8.error(), "state_read_failed", store.state_path());

  std::filesystem::remove(store.state_path());
  std::filesystem::create_directory(store.state_path());
  auto dir = store.read();
  ASSERT_FALSE(dir.has_value());
  expect_access_error(dir.error(), "state_read_failed", store.state_path());

  // A link loop: an update treating it as "no state" would replace it with a state holding
  // nothing but its own change.
  std::filesystem::remove(store.state_path());
  std::filesystem::create_symlink("state.json", store.state_path());
  auto loop = store.update([](StateFile& st) { save_base_url(st, "prod", "x"); });
  ASSERT_FALSE(loop.has_value());
  expect_access_error(loop.error(), "state_read_failed", store.state_path());
  EXPECT_TRUE(std::filesystem::is_symlink(store.state_path()));

  if (::geteuid() != 0) {  // the owner check does not hold for root
    std::filesystem::remove(store.state_path());
    put(store.state_path(), R"({"version": 1})");
    ::chmod(store.state_path().c_str(), 0000);
    auto denied = store.update([](StateFile&) {});
    ASSERT_FALSE(denied.has_value());
    expect_access_error(denied.error(), "state_read_failed", store.state_path());
  }
}

// Something at the state file's path that is no regular file would keep a reader waiting,
// with the lock held, forever; it is refused at once. Should the read wait all the same, the
// test lets it go by opening the other end after a while, and fails.
TEST(StateStoreFile, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a device", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store.state_path());
    c.make(store.state_path());
    for (bool update : {false, true}) {
      auto reading = std::async(std::launch::async, [&]() -> std::optional<CliError> {
        if (update) {
          auto r = store.update([](StateFile&) {});
          return r ? std::nullopt : std::optional<CliError>(r.error());
        }
        auto r = store.read();
        return r ? std::nullopt : std::optional<CliError>(r.error());
      });
      if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waits on it";
        if (int fd = ::open(store.state_path().c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
      }
      auto error = reading.get();
      ASSERT_TRUE(error.has_value());
      expect_access_error(*error, "state_read_failed", store.state_path());
      EXPECT_EQ(detail_text(*error, "reason"), "not a regular file");
    }
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store.state_path())));
  }
}

TEST(StateStoreFile, AnUpdateRemovesTheTemporaryFilesOfKilledRunsAndNothingElse) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  ASSERT_TRUE(store.update([](StateFile&) {}));
  const std::string dead[] = {testing::temp_name(".state.json.", ".tmp"),
                              testing::temp_name(".state.json.", ".tmp")};
  for (const auto& name : dead) testing::leave_dead(tmp / name, R"({"token": "secret"})");
  const std::set<std::string> others = {".state.json.bak", testing::temp_name(".other.json.", ".tmp"),
                                        testing::temp_name("state.json.", ".tmp"), "notes.txt"};
  for (const auto& name : others) testing::leave_dead(tmp / name);

  // A read changes nothing in the folder.
  ASSERT_TRUE(store.read());
  EXPECT_EQ(temp_files(tmp.path()).size(), others.size() + 2);

  ASSERT_TRUE(store.update([](StateFile& st) { save_base_url(st, "prod", "https://p"); }));
  EXPECT_EQ(temp_files(tmp.path()), others);
}

// ----- the lock -----

// The descriptor this process has open on `path`, or -1.
int open_descriptor_for(const std::filesystem::path& path) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target == std::filesystem::absolute(path)) return std::stoi(e.path().filename());
  }
  return -1;
}

bool lock_is_free(const std::filesystem::path& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(StateStoreLock, HeldOnlyDuringOneAccessAndNeverInherited) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  bool checked = false;
  ASSERT_TRUE(store
                  .update([&](StateFile&) {
                    int fd = open_descriptor_for(store.lock_path());
                    ASSERT_GE(fd, 0);
                    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
                    EXPECT_FALSE(lock_is_free(store.lock_path()));
                    checked = true;
                  })
                  .has_value());
  EXPECT_TRUE(checked);
  EXPECT_TRUE(lock_is_free(store.lock_path()));
  EXPECT_EQ(open_descriptor_for(store.lock_path()), -1);
  ASSERT_TRUE(store.read().has_value());
  EXPECT_TRUE(lock_is_free(store.lock_path()));

  // A failed read releases it as well.
  put(store.state_path(), "garbage");
  EXPECT_FALSE(store.update([](StateFile&) {}).has_value());
  EXPECT_TRUE(lock_is_free(store.lock_path()));
  EXPECT_EQ(open_descriptor_for(store.lock_path()), -1);
}

TEST(StateStoreLock, AccessWaitsForAnotherHolderAndThenGoesOn) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  int holder = ::open(store.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  std::atomic<bool> done{false};
  Result<void> result;
  std::thread writer([&] {
    result = store.update([](StateFile& st) { save_base_url(st, "prod", "after-wait"); });
    done = true;
  });
  // While the other holder keeps the lock, the update cannot have finished.
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(std::filesystem::exists(store.state_path()));
  ::close(holder);
  writer.join();
  EXPECT_TRUE(done.load());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(store.read()->profile("prod")->base_url, "after-wait");
}

// A link at the lock file's name is never followed: a dangling one must not make the program
// create a file at its target, and one to a file must not lock (or touch) that file. Reads and
// updates alike refuse it and say why.
TEST(StateStoreLock, ALinkAtTheLockFileIsRefusedNeverFollowed) {
  TempDir tmp;
  StateStore store = store_at(tmp / "state");
  ASSERT_TRUE(store.update([](StateFile& st) { save_base_url(st, "prod", "https://p"); }));
  const std::string state_before = slurp(store.state_path());
  put(tmp / "existing", "kept");
  for (const char* target : {"missing", "existing"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(store.lock_path());
    std::filesystem::create_symlink(tmp / target, store.lock_path());
    auto read = store.read();
    ASSERT_FALSE(read.has_value());
    auto update = store.update([](StateFile& st) { save_base_url(st, "prod", "https://q"); });
    ASSERT_FALSE(update.has_value());
    for (const CliError& e : {read.error(), update.error()}) {
      expect_access_error(e, "state_lock_open_failed", store.lock_path());
      EXPECT_EQ(detail_text(e, "reason"), "the name is a symbolic link, which is never followed");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(store.lock_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
  EXPECT_EQ(slurp(tmp / "existing"), "kept");
  EXPECT_EQ(slurp(store.state_path()), state_before);
}

// ----- processes -----

TEST(StateStoreProcesses, ThirtyTwoConcurrentUpdatesAllSurvive) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  constexpr int kProcesses = 32;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      // Everyone starts at once: the read returns when the parent closes the pipe.
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      auto own = StateStore::load(env_with_state_dir(tmp.path()), std::nullopt);
      std::string profile = "p" + std::to_string(i);
      bool ok = own && own->update([&](StateFile& st) {
                         save_base_url(st, profile, "https://" + profile + ".example");
                         store_grant(st, profile, "key", json::Value::object(), profile,
                                     1'700'000'000);
                       }).has_value();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto s = store.read();
  ASSERT_TRUE(s.has_value()) << s.error().code;
  ASSERT_EQ(s->profiles.size(), static_cast<std::size_t>(kProcesses));
  for (int i = 0; i < kProcesses; ++i) {
    std::string profile = "p" + std::to_string(i);
    const ProfileState* p = s->profile(profile);
    ASSERT_NE(p, nullptr) << profile;
    EXPECT_EQ(p->base_url, "https://" + profile + ".example");
    ASSERT_TRUE(p->core_grants.contains("key")) << profile;
  }
  EXPECT_EQ(mode_of(store.state_path()), 0600u);
}

constexpr std::size_t kFill = 2 * 1024 * 1024;

// Rewrites forever, each time a whole state whose large payload is made of one letter that
// the base URL names; reports each finished rewrite with one byte on `report`.
[[noreturn]] void rewrite_forever(const std::filesystem::path& dir, int report) {
  auto store = StateStore::load(env_with_state_dir(dir), std::nullopt);
  if (!store) ::_exit(1);
  for (unsigned round = 0;; ++round) {
    char letter = static_cast<char>('a' + round % 26);
    auto ok = store->update([&](StateFile& st) {
      st.profile_mut("big").base_url = std::string(1, letter);
      json::Object grant;
      grant["expires_at"] = 4'000'000'000;
      grant["fill"] = std::string(kFill, letter);
      st.profile_mut("big").core_grants["payload"] = std::move(grant);
      store_credential(st, "cred", NewCredential{"secret-token", "c", "p", std::nullopt, "bearer"},
                       "now");
    });
    if (!ok) ::_exit(2);
    char byte = 'x';
    if (::write(report, &byte, 1) != 1) ::_exit(3);
  }
}

TEST(StateStoreProcesses, KilledWriterLeavesAWholeFileAndNoReadableTemporaryFile) {
  TempDir tmp;
  StateStore store = store_at(tmp.path());
  enum class KillWhen { kAfterRewrites, kWhileATemporaryFileExists };
  const std::pair<KillWhen, int> kills[] = {
      {KillWhen::kAfterRewrites, 1},
      {KillWhen::kWhileATemporaryFileExists, 1},
      {KillWhen::kAfterRewrites, 3},
      {KillWhen::kWhileATemporaryFileExists, 2},
      {KillWhen::kWhileATemporaryFileExists, 4},
  };
  for (auto [when, rewrites] : kills) {
    const std::set<std::string> earlier_temps = temp_files(tmp.path());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      rewrite_forever(tmp.path(), report[1]);
    }
    ::close(report[1]);
    if (when == KillWhen::kWhileATemporaryFileExists) ::fcntl(report[0], F_SETFL, O_NONBLOCK);

    // Kill after some whole rewrites (the next one is under way), or the moment a new
    // temporary file shows that the writer is between creating it and renaming it. The
    // second watch gives up after many rewrites, so no writer can make it spin forever.
    for (int seen = 0;;) {
      char byte;
      ssize_t n = ::read(report[0], &byte, 1);
      if (n == 1) ++seen;
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      if (when == KillWhen::kAfterRewrites ? seen >= rewrites : seen >= 200) break;
      if (when == KillWhen::kWhileATemporaryFileExists && seen >= rewrites) {
        auto now = temp_files(tmp.path());
        if (std::ranges::any_of(now, [&](const auto& t) { return !earlier_temps.contains(t); }))
          break;
      }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own: " << status;
    ::close(report[0]);

    // The lock died with the writer; the file is the old or the new one, never a mix.
    auto s = store.read();
    ASSERT_TRUE(s.has_value()) << s.error().code << " " << detail_text(s.error(), "reason");
    const ProfileState* big = s->profile("big");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->base_url.size(), 1u);
    const json::Value* fill = big->core_grants.at("payload").find("fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->as_string(), std::string(kFill, big->base_url[0]));
    EXPECT_EQ(mode_of(store.state_path()), 0600u);

    for (const auto& name : temp_files(tmp.path())) {
      EXPECT_TRUE(name.starts_with(".state.json.") && name.ends_with(".tmp")) << name;
      EXPECT_EQ(mode_of(tmp / name) & 0177, 0u) << name << " is readable beyond its owner";
    }
  }
  EXPECT_EQ(mode_of(tmp.path()), 0700u);
  // The next rewrite removes whatever the killed writers left.
  ASSERT_TRUE(store.update([](StateFile&) {}));
  EXPECT_TRUE(temp_files(tmp.path()).empty());
}

}  // namespace
}  // namespace velmora::state::state_store_test
