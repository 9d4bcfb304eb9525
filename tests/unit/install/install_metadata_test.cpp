/*
 * Tests for the install record files: the exact file form and its 0600 mode, the strict read rules
 * for the eleven fields, and the choice of metadata path. They also cover the two copies written
 * at install time and the ownership check that compares a record with the sidecar beside its
 * install path. The fixture's record_for builds the sample record. Helpers turn a read into an
 * error code, read file modes with stat and list directory entries, which shows that no temporary
 * file is left behind.
 */
#include "install/install_metadata.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unit/install/install_fixture.hpp"

namespace velmora::install_metadata::install_metadata_test {
namespace {

class InstallMetadataFiles : public install_test::TempDirTest {
 protected:
  // Maps a read to "ok" or its error code; a successful read that finds no file also counts as
  // "ok".
  std::string error_code(const fs::path& path) {
    auto read = read_metadata_file(path);
    return read ? std::string("ok") : read.error().code;
  }
  // Keeps only the permission and special bits; stat's result is not checked, so a missing file
  // gives 0.
  static mode_t mode_of(const fs::path& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::vector<fs::path> entries(const fs::path& in) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(in)) out.push_back(e.path().filename());
    return out;
  }
};

// The exact text expected for record_for("/opt/v/bin/velmora"): two-space indentation, keys in
// field order rather than sorted, and no trailing newline.
constexpr const char* kWritten = R"({
  "schema": "velmora.cli.install.v1",
  "managed_by": "velmora-cli-installer",
  "version": "0.1.0",
  "target": "x86_64-unknown-linux-gnu",
  "sha256_hex": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "artifact_path": "releases/0.1.0/velmora",
  "install_path": "/opt/v/bin/velmora",
  "install_dir": "/opt/v/bin",
  "channel": "stable",
  "base_url": "https://api.example.test",
  "installed_at": "2025-01-02T03:04:05Z"
})";

TEST_F(InstallMetadataFiles, WritesTheExactFileFormWithMode0600AndReadsItBack) {
  auto record = record_for("/opt/v/bin/velmora");
  const fs::path target = dir / "a" / "b" / "cli-install.json";  // ancestors do not exist yet
  ASSERT_TRUE(write_metadata_file(target, record));
  EXPECT_EQ(read(target), kWritten);
  EXPECT_EQ(mode_of(target), 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(entries(target.parent_path()), std::vector<fs::path>{"cli-install.json"});

  auto back = read_metadata_file(target);
  // The result is an optional inside an expected, and both layers must be filled for a present,
  // valid file.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, record);

  // Rewriting replaces the file whole, and a wider mode on the old file does not survive.
  fs::permissions(target, fs::perms::all);
  // A wider mode on the old file is set first, so the next write is seen to bring it back to 0600.
  record.channel = "beta";
  ASSERT_TRUE(write_metadata_file(target, record));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ((*read_metadata_file(target))->channel, "beta");
}

TEST_F(InstallMetadataFiles, ValueFormPrintsKeysInOrderAndNonAsciiAsUtf8) {
  auto record = record_for("/opt/\xc3\xa9/velmora");
  // The compact value form sorts its keys, so artifact_path and base_url lead, unlike the file
  // form where schema comes first.
  EXPECT_EQ(json::write_compact(record.to_json()).substr(0, 60),
            R"({"artifact_path":"releases/0.1.0/velmora","base_url":"https:)");
  auto text = record.to_file_text();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("/opt/\xc3\xa9/velmora"), std::string::npos);

  // The byte 0xff cannot occur in UTF-8, so encoding fails and no file text is produced.
  record.channel = "bad\xff";
  auto bad = record.to_file_text();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "install_metadata_encode_failed");
  // Nothing is created when the record cannot be encoded.
  EXPECT_FALSE(write_metadata_file(dir / "x.json", record));
  // Neither the file nor any temporary file may appear in the test directory.
  EXPECT_TRUE(entries(dir).empty());
}

TEST_F(InstallMetadataFiles, MissingFilesReadAsNoRecord) {
  // A missing file, a dangling link and a file in an unsearchable directory all succeed with no
  // record instead of failing.
  EXPECT_FALSE(*read_metadata_file(dir / "absent.json"));
  fs::create_symlink(dir / "gone", dir / "dangling.json");
  EXPECT_FALSE(*read_metadata_file(dir / "dangling.json"));
  if (geteuid() != 0) {  // root searches any directory
    write(dir / "closed" / "m.json", kWritten);
    fs::permissions(dir / "closed", fs::perms::none);
    EXPECT_FALSE(*read_metadata_file(dir / "closed" / "m.json"));
    fs::permissions(dir / "closed", fs::perms::owner_all);  // so that the test's folder can be removed
  }
}

TEST_F(InstallMetadataFiles, ReadFormIsStrictAboutTheElevenFields) {
  std::string base = kWritten;
  // Replaces the first occurrence of from in the base text; every case relies on from being
  // present.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string s = base;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Unknown keys, even nested or repeated, a different schema value and surrounding whitespace are
  // all accepted. A missing field, a wrong type, a known key twice, trailing content, a non-object
  // or empty input is invalid. Text that is not UTF-8 fails earlier, as a read failure.
  const std::pair<std::string, std::string> cases[] = {
      {with("{", R"({"extra": {"deep": [1, 2]}, )"), "ok"},
      {with("{", R"({"extra": 1, "extra": 2, )"), "ok"},  // unknown keys are ignored
      {with(R"("schema": "velmora.cli.install.v1")", R"("schema": "other")"), "ok"},
      {"\n\t " + base + "\r\n ", "ok"},
      {with(",\n  \"installed_at\": \"2025-01-02T03:04:05Z\"", ""), "install_metadata_invalid"},
      {with(R"("version": "0.1.0")", R"("version": 1)"), "install_metadata_invalid"},
      {with("{", R"({"version": "0.0.9", )"), "install_metadata_invalid"},  // known key twice
      {base + " {}", "install_metadata_invalid"},
      {"[]", "install_metadata_invalid"},
      {"", "install_metadata_invalid"},
      {with("stable", "st\xff"), "install_metadata_read_failed"},  // not UTF-8
  };
  for (const auto& [text, expected] : cases) {
    write(dir / "m.json", text);
    EXPECT_EQ(error_code(dir / "m.json"), expected) << text;
  }
  // A directory at the path cannot be read as a file and gives the read failure code.
  fs::create_directory(dir / "d.json");
  EXPECT_EQ(error_code(dir / "d.json"), "install_metadata_read_failed");
  // m.json still holds the last case, the text that is not UTF-8; its error counts as input and
  // carries the path.
  auto invalid = read_metadata_file(dir / "m.json");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().exit_kind, ExitKind::kInput);
  EXPECT_NE(invalid.error().detail("path"), nullptr);
}

TEST_F(InstallMetadataFiles, MetadataPathPrefersExplicitThenVariableThenDataDirectory) {
  sys.env_vars["HOME"] = "/home/u";
  // With neither an argument nor the variable, the path falls under HOME's .local/share data
  // directory.
  EXPECT_EQ(*install_metadata_path(std::nullopt, sys),
            "/home/u/.local/share/velmora/cli-install.json");
  sys.env_vars["VELMORA_CLI_INSTALL_METADATA"] = "";  // set, even if empty
  // A set but empty variable still wins, and its value is returned as it is.
  EXPECT_EQ(*install_metadata_path(std::nullopt, sys), "");
  sys.env_vars["VELMORA_CLI_INSTALL_METADATA"] = "/env/m.json";
  EXPECT_EQ(*install_metadata_path(std::nullopt, sys), "/env/m.json");
  // An explicit path is taken ahead of the variable and returned unchanged, even when relative.
  EXPECT_EQ(*install_metadata_path(fs::path("rel/m.json"), sys), "rel/m.json");  // unchanged
}

TEST_F(InstallMetadataFiles, WritesBothCopiesAndOwnsOnlyWhenTheyAgree) {
  const fs::path exe = dir / "bin" / "velmora";
  write(exe, "binary");
  const fs::path meta = dir / "data" / "cli-install.json";
  auto record = record_for(exe);
  // Writes the record both at meta and as the sidecar beside the executable, with identical text.
  ASSERT_TRUE(write_install_metadata(record, exe, meta, sys));
  EXPECT_EQ(read(meta), read(dir / "bin" / "velmora.install.json"));
  EXPECT_TRUE(metadata_owns_install_path(record));

  // Fields that may differ between the copies.
  auto looser = record;
  // The ownership check ignores channel, base_url, install_dir and installed_at, and compares
  // install_path as a path, so a doubled separator still matches.
  looser.channel = "beta";
  looser.base_url = "https://elsewhere.test";
  looser.install_dir = "/elsewhere";
  looser.installed_at = "2030-01-01T00:00:00Z";
  looser.install_path = dir.string() + "/bin//velmora";
  EXPECT_TRUE(metadata_owns_install_path(looser));
  // A link beside the executable names the same file; the sidecar is looked up beside it.
  fs::create_symlink(exe, dir / "bin" / "alias");
  looser.install_path = (dir / "bin" / "alias").string();
  EXPECT_TRUE(metadata_owns_install_path(looser));
  fs::create_symlink(exe, dir / "elsewhere");
  looser.install_path = (dir / "elsewhere").string();
  EXPECT_FALSE(metadata_owns_install_path(looser));  // no sidecar beside that link

  // Applies one change to a copy of the record and reports whether ownership is then lost; the
  // digest, schema and managed_by must all agree with the sidecar.
  auto differs = [&](auto change) {
    auto m = record;
    change(m);
    return !metadata_owns_install_path(m);
  };
  EXPECT_TRUE(differs([](InstallMetadata& m) { m.sha256_hex = std::string(64, 'b'); }));
  EXPECT_TRUE(differs([](InstallMetadata& m) { m.schema = "velmora.cli.install.v2"; }));
  EXPECT_TRUE(differs([](InstallMetadata& m) { m.managed_by = "someone-else"; }));

  // A sidecar with another managed_by, or no sidecar at all, denies ownership even to the
  // unchanged record.
  auto sidecar = record;
  sidecar.managed_by = "someone-else";
  ASSERT_TRUE(write_metadata_file(dir / "bin" / "velmora.install.json", sidecar));
  EXPECT_FALSE(metadata_owns_install_path(record));
  fs::remove(dir / "bin" / "velmora.install.json");
  EXPECT_FALSE(metadata_owns_install_path(record));
}

TEST_F(InstallMetadataFiles, WriteFailuresNameTheirStepAndLeaveNothingBehind) {
  write(dir / "file", "x");
  // A regular file in the middle of the path stops directory creation, and the error names that
  // step.
  auto blocked = write_metadata_file(dir / "file" / "sub" / "m.json", record_for("/v"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, "install_metadata_dir_create_failed");

  fs::create_directories(dir / "target.json");  // rename cannot replace a directory
  auto replace = write_metadata_file(dir / "target.json", record_for("/v"));
  ASSERT_FALSE(replace);
  // The final rename is the step that fails here, and the error names it as the replacement.
  EXPECT_EQ(replace.error().code, "install_metadata_replace_failed");
  EXPECT_EQ(entries(dir).size(), 2u);  // "file" and "target.json": the temporary file is gone
}

}  // namespace
}  // namespace velmora::install_metadata::install_metadata_test
