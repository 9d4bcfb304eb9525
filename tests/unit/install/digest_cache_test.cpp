#include "install/digest_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "core/crypto.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::digest_cache::digest_cache_test {
namespace {

namespace fs = std::filesystem;

const std::string kDigest(64, 'c');

// A kept digest answers only for the identity it was kept under: any field that differs,
// and any text that is not exactly an entry, gives nothing.
TEST(DigestCache, AnEntryAnswersOnlyForItsIdentity) {
  const Identity id{1, 2, 3, 1'700'000'000'123'456'789, 1'700'000'000'987'654'321};
  const std::string entry = entry_text(id, kDigest);
  EXPECT_EQ(digest_from_entry(entry, id), kDigest);

  struct Changed {
    const char* name;
    Identity identity;
  };
  Identity device = id, inode = id, size = id, mtime = id, ctime = id;
  device.device += 1;
  inode.inode += 1;
  size.size += 1;
  mtime.mtime_ns += 1;
  ctime.ctime_ns += 1;
  for (const auto& c : {Changed{"device", device}, Changed{"inode", inode}, Changed{"size", size},
                        Changed{"mtime", mtime}, Changed{"ctime", ctime}})
    EXPECT_EQ(digest_from_entry(entry, c.identity), std::nullopt) << c.name;

  const std::string tail = " 1 2 3 1700000000123456789 1700000000987654321 ";
  const std::string malformed[] = {
      "",
      entry.substr(0, entry.size() - 1),                     // no final line feed
      entry + "x",                                           // more after it
      "other-tag" + tail + kDigest + "\n",
      "velmora-executable-sha256-v1" + tail + std::string(63, 'c') + "\n",
      "velmora-executable-sha256-v1" + tail + std::string(64, 'C') + "\n",
      "velmora-executable-sha256-v1" + tail + std::string(63, 'c') + "g\n",
      "velmora-executable-sha256-v1 +1 2 3 1700000000123456789 1700000000987654321 " + kDigest + "\n",
      "velmora-executable-sha256-v1 1 2 3 1700000000123456789 " + kDigest + "\n",
      "velmora-executable-sha256-v1  1 2 3 1700000000123456789 1700000000987654321 " + kDigest + "\n",
  };
  for (const auto& text : malformed) EXPECT_EQ(digest_from_entry(text, id), std::nullopt) << text;
}

class ExecutableDigest : public install_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    exe = dir / "bin" / "velmora";
    write(exe, "the executable");
    // The file's times lie well in the past of the machine's clock.
    sys.wall_time = std::chrono::system_clock::now() + std::chrono::hours(1);
  }

  std::string hashed() { return crypto::to_hex(*crypto::sha256_file(exe)); }
  std::optional<std::string> digest() { return executable_sha256(exe, sys); }
  fs::path cache_file() const { return dir / "home" / ".cache" / "velmora" / "executable-sha256"; }

  fs::path exe;
};

TEST_F(ExecutableDigest, IsKeptPrivatelyAndUsedWhileTheFileStaysTheSame) {
  ASSERT_EQ(digest(), hashed());
  ASSERT_TRUE(fs::exists(cache_file()));
  EXPECT_EQ(read(cache_file()), entry_text(*identity_of(exe), hashed()));
  EXPECT_EQ(fs::status(cache_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(cache_file().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // The kept digest is what answers: one put there under the same identity is reported.
  write(cache_file(), entry_text(*identity_of(exe), kDigest));
  EXPECT_EQ(digest(), kDigest);
}

// Each way a file changes gives it another identity, and the digest is computed afresh.
TEST_F(ExecutableDigest, AChangedFileIsHashedAgain) {
  ASSERT_EQ(digest(), hashed());
  write(cache_file(), entry_text(*identity_of(exe), kDigest));

  struct Change {
    const char* name;
    void (*apply)(const fs::path& exe);
  };
  const Change changes[] = {
      {"longer", [](const fs::path& p) { write(p, "the executable, longer"); }},
      {"replaced", [](const fs::path& p) {
         write(p.string() + ".new", "the new executable");
         fs::rename(p.string() + ".new", p);
       }},
      {"times set", [](const fs::path& p) {
         const timespec times[2] = {{1, 0}, {1, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       }},
  };
  for (const auto& change : changes) {
    write(cache_file(), entry_text(*identity_of(exe), kDigest));
    change.apply(exe);
    EXPECT_EQ(digest(), hashed()) << change.name;
    EXPECT_EQ(read(cache_file()), entry_text(*identity_of(exe), hashed())) << change.name;
  }
}

TEST_F(ExecutableDigest, ABadOrUnwritableCacheChangesNothing) {
  const std::string texts[] = {"", "garbage\n", "velmora-executable-sha256-v1 1\n", std::string(4096, 'x')};
  for (const auto& text : texts) {
    write(cache_file(), text);
    EXPECT_EQ(digest(), hashed()) << text;
    EXPECT_EQ(read(cache_file()), entry_text(*identity_of(exe), hashed())) << text;  // rewritten
  }
  fs::remove(cache_file());
  fs::create_directory(cache_file());  // cannot be read as a file nor replaced
  EXPECT_EQ(digest(), hashed());

  fs::remove_all(cache_file().parent_path());
  write(cache_file().parent_path(), "a file where the folder should be");
  EXPECT_EQ(digest(), hashed());

  sys.env_vars.erase("HOME");  // no cache folder at all
  EXPECT_EQ(digest(), hashed());

  fs::remove(exe);
  EXPECT_EQ(digest(), std::nullopt);
}

// A file changed a moment ago may change again within the same tick of the file system's
// clock without its times moving: its digest is not kept yet.
TEST_F(ExecutableDigest, AFreshlyWrittenFileIsNotKept) {
  sys.wall_time = std::chrono::system_clock::now();
  EXPECT_EQ(digest(), hashed());
  EXPECT_FALSE(fs::exists(cache_file()));
}

}  // namespace
}  // namespace velmora::digest_cache::digest_cache_test
