/*
 * End-to-end tests for `cli update`: each one drives the command against a fake release service
 * and checks the exit code, fields of the JSON answer, the bytes and mode of the executable, the
 * files left beside it, the install record and the requests the service saw. The `CliUpdate`
 * fixture always passes explicit install and metadata paths, so the command replaces a file in the
 * test home and not the test runner. The refusal table gives each case its own server and resets
 * the executable and both record copies before running. `CliUpdateProcess` instead launches a copy
 * of a built executable as a child process, to cover self-replacement, an interrupt after the
 * replacement, and the shipped build's rejection of the test signing key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "install/install_metadata.hpp"
#include "support/child_process.hpp"
#include "support/fake_release.hpp"
#include "support/platform_home.hpp"

namespace velmora::update_test {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeRelease;

// The contents of the executable before any update. After a refused or check-only run, the install
// path is compared against these exact bytes.
const std::string kOldBytes = "#!/bin/sh\necho old velmora\n";

// Reads the whole file in binary mode. If the file cannot be opened, this returns an empty string
// instead of failing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent folders are created first so a fresh home can be written into. Permissions are set after
// writing so the mode is exact and does not depend on the umask. The temporary stream is closed at
// the end of its statement, before the permission call.
void write_file(const fs::path& path, std::string_view bytes, fs::perms mode = fs::perms(0755)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

// Sorted so a comparison does not depend on the order of the directory listing. Any leftover
// staging or backup file shows up as an extra name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CliUpdate : public testing::PlatformHome {
 protected:
  fs::path bin() const { return home.dir / "bin"; }
  fs::path exe() const { return bin() / "velmora"; }
  // The record lives outside `bin`, yet a successful update also writes a byte-identical copy
  // named `velmora.install.json` beside the executable.
  fs::path metadata() const { return home.dir / "data" / "cli-install.json"; }

  // Both paths are always given, so the command never targets the running test binary. Extra flags
  // go last, so `update({"--check"})` becomes `cli update --install-path <home>/bin/velmora
  // --metadata-path <home>/data/cli-install.json --check`.
  testing::Run update(std::vector<std::string> extra = {}) {
    std::vector<std::string> words = {"cli", "update", "--install-path", exe().string(),
                                      "--metadata-path", metadata().string()};
    words.insert(words.end(), extra.begin(), extra.end());
    return run(words);
  }

  // The install record that `cli update` would have written for `release`.
  void record_install(const FakeRelease& release) {
    // The record carries the release's own digest and version, so it claims that release is
    // installed even when no file exists at the install path.
    auto record = install_metadata::InstallMetadata::make({
        .version = release.version,
        .target = release.target,
        .sha256_hex = testing::sha256_hex(release.bytes),
        .artifact_path = release.artifact_path,
        .install_path = exe().string(),
        .install_dir = bin().string(),
        .channel = "stable",
        .base_url = platform.base_url(),
        .installed_at = "2025-01-01T00:00:00Z",
    });
    // A failed ASSERT here only returns from this helper; the calling test keeps running.
    ASSERT_TRUE(install_metadata::write_install_metadata(record, exe(), metadata(), home.sys));
  }
};

TEST_F(CliUpdate, AGoodReleaseReplacesTheExecutableAndIsRecorded) {
  sign_in();  // a stored credential must not travel to the release service
  // Mode 0750 differs from the helper's default of 0755. The stat check below therefore shows that
  // the replacement keeps the old file's permission bits.
  write_file(exe(), kOldBytes, fs::perms(0750));
  FakeRelease release;
  release.serve(platform);

  // 1000 ms is accepted here, while the refusal test below shows that 999 is rejected.
  auto r = update({"--request-timeout-ms", "1000"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(read_file(exe()), release.bytes);
  struct stat st{};
  ASSERT_EQ(::stat(exe().c_str(), &st), 0);
  // The mask keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Exactly two names means the rename strategy left no staging or backup file in the folder.
  EXPECT_EQ(names_in(bin()), (std::vector<std::string>{"velmora", "velmora.install.json"}));

  const std::string digest = testing::sha256_hex(release.bytes);
  EXPECT_EQ(r.at({"data", "update", "action", "status"}), "updated");
  EXPECT_EQ(r.at({"data", "update", "action", "repaired_from"}), "present");
  // Nested objects are compared as whole strings with their keys in alphabetical order, so the key
  // order and compact form must match exactly.
  EXPECT_EQ(r.at({"data", "update", "action", "replacement"}),
            R"({"install_path":")" + exe().string() + R"(","status":"replaced","strategy":"rename"})");
  EXPECT_EQ(r.at({"data", "update", "action", "download"}),
            R"({"byte_size":)" + std::to_string(release.bytes.size()) +
                R"(,"http_status":200,"sha256_hex":")" + digest +
                R"(","signature":{"algorithm":"ed25519","key_id":"velmora-test-release","verified":true},"verified":true})");
  EXPECT_EQ(r.at({"data", "update", "install", "status"}), "present");
  EXPECT_EQ(r.at({"data", "update", "install", "managed"}), "true");
  EXPECT_EQ(r.at({"data", "update", "current_version"}), "0.1.0");
  EXPECT_EQ(r.at({"data", "update", "latest_version"}), "0.2.0");
  // The release metadata keeps the number as written, `1.50`, rather than reformatting it.
  EXPECT_EQ(r.at({"data", "update", "release", "metadata"}), R"({"notes":1.50})");

  auto record = install_metadata::read_metadata_file(metadata());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->sha256_hex, digest);
  EXPECT_EQ((*record)->version, "0.2.0");
  EXPECT_EQ((*record)->channel, "stable");
  EXPECT_EQ((*record)->artifact_path, release.artifact_path);
  // The record at the metadata path and the copy beside the executable must be byte-for-byte
  // identical.
  EXPECT_EQ(read_file(metadata()), read_file(bin() / "velmora.install.json"));
  EXPECT_TRUE(install_metadata::metadata_owns_install_path(**record));

  // Two requests: the release check, which a check-only run also makes on its own, and then the
  // download. In the query, each slash in the artifact path is encoded as %2F and the space as
  // `+`.
  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/api/cli/releases/artifacts?path=releases%2F0.2.0%2Fvelmora+x86_64");
  // Every request, not only the download, must carry a request id and no authorization header,
  // even though `sign_in` stored a credential.
  for (const auto& req : requests) {
    EXPECT_FALSE(req.header("authorization")) << req.target;
    EXPECT_TRUE(req.header("x-request-id")) << req.target;
  }

  // The install is now current: a second run only checks.
  platform.clear_requests();
  auto again = update();
  EXPECT_EQ(again.exit_code, 0) << again.text;
  EXPECT_EQ(again.at({"data", "update", "action", "status"}), "checked");
  EXPECT_EQ(again.at({"data", "update", "update_available"}), "false");
  EXPECT_EQ(again.at({"data", "update", "install", "action"}), "No repair is required.");
  EXPECT_EQ(platform.requests().size(), 1u);
}

// Each refusal leaves the executable as it was, byte for byte, with no staging file beside
// it and no install record written.
TEST_F(CliUpdate, AnUnprovenArtifactChangesNothing) {
  // `bend_manifest` changes what the release announces before it is served, and `answer` builds
  // the artifact response from the bent release. `code` and `exit_code` are the refusal that each
  // case must produce.
  struct Case {
    const char* name;
    std::function<void(FakeRelease&)> bend_manifest;
    std::function<Answer(const FakeRelease&)> answer;  // null: the honest answer
    const char* code;
    int exit_code;
  };
  auto honest = [](const FakeRelease& r) { return r.artifact_answer(); };
  const Case cases[] = {
      {"manifest size differs", [](FakeRelease& r) { r.manifest_byte_size = r.bytes.size() + 1; },
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         // All headers are dropped, so the only claim left to disagree with the body is the
         // manifest's size.
         a.headers.clear();
         return a;
       },
       "update_artifact_byte_size_mismatch", 6},
      {"body longer than announced", [](FakeRelease& r) { r.manifest_byte_size = 4; },
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         a.headers.clear();
         return a;
       },
       "update_artifact_byte_size_mismatch", 6},
      {"short body", nullptr,
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         // The body is one byte shorter than the size the manifest announces. Headers are dropped
         // so no header check refuses first.
         a.body.pop_back();
         a.headers.clear();
         return a;
       },
       "update_artifact_byte_size_mismatch", 6},
      {"wrong digest", [](FakeRelease& r) { r.manifest_sha256 = std::string(64, '0'); },
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         // Header 0 carries the digest. Erasing it leaves the all-zero manifest digest as the only
         // claim compared against the body's hash.
         a.headers.erase(a.headers.begin());
         return a;
       },
       "update_artifact_sha256_mismatch", 6},
      {"digest header differs", nullptr,
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         // 64 hex characters is the length of a real digest, so only the value is wrong.
         a.headers[0].second = std::string(64, 'f');
         return a;
       },
       "update_artifact_header_sha256_mismatch", 6},
      {"path header differs", nullptr,
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         // Header 2 names the artifact path. A different path must be refused even though the body
         // and digest are correct.
         a.headers[2].second = "releases/other";
         return a;
       },
       "update_artifact_header_path_mismatch", 6},
      {"size header not a number", nullptr,
       [](const FakeRelease& r) {
         Answer a = r.artifact_answer();
         // Header 1 carries the byte size. `-1` must be refused as an invalid size rather than
         // read as a number.
         a.headers[1].second = "-1";
         return a;
       },
       "update_artifact_header_byte_size_invalid", 6},
      {"bad signature",
       [](FakeRelease& r) { r.signature = FakeRelease::signature_of(r.bytes + "x"); }, honest,
       "update_artifact_signature_mismatch", 6},
      {"missing signature", [](FakeRelease& r) { r.signature = json::Value(); }, honest,
       "update_artifact_signature_missing", 6},
      {"untrusted key",
       [](FakeRelease& r) { r.signature = FakeRelease::signature_of(r.bytes, "someone-else"); },
       honest, "update_release_trusted_key_not_found", 6},
      {"redirect", nullptr,
       [](const FakeRelease&) {
         // The expected code shows that the 302 answer is itself measured as the artifact: its
         // empty body does not match the announced size.
         Answer a = Answer::text(302, "", "text/html");
         a.headers = {{"location", "http://127.0.0.1:1/elsewhere"}};
         return a;
       },
       "update_artifact_byte_size_mismatch", 6},
      {"service error", nullptr,
       [](const FakeRelease&) {
         // The platform's own error code, `artifact_not_found`, becomes the CLI's error code, with
         // the same exit status as the artifact refusals.
         return Answer::json(404, R"({"error":{"code":"artifact_not_found","message":"No such artifact"}})");
       },
       "artifact_not_found", 6},
      // An error answer is read up to 1 MiB; a longer one is no platform error document.
      {"error answer over its bound", nullptr,
       [](const FakeRelease&) { return Answer::text(500, std::string((1u << 20) + 1, 'x'), "text/plain"); },
       "api_download_failed", 6},
  };
  // Every case must produce its exact code and leave the old bytes, a lone `velmora` in the
  // folder, and no record at the metadata path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, so the route served in one case cannot answer a request in
    // another.
    testing::FakePlatform server;
    FakeRelease release;
    if (c.bend_manifest) c.bend_manifest(release);
    // A null `answer` falls back to the honest artifact answer of the possibly bent release.
    release.serve_with(server, c.answer ? c.answer(release) : release.artifact_answer());
    // The executable is rewritten and both record copies are removed, so the checks below reflect
    // only this case.
    write_file(exe(), kOldBytes);
    fs::remove(metadata());
    fs::remove(bin() / "velmora.install.json");

    // The base URL points at this case's server, which is why this calls `home.run` directly
    // instead of `update()`.
    auto r = home.run({"--base-url", server.base_url(), "cli", "update", "--install-path",
                       exe().string(), "--metadata-path", metadata().string()});
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(read_file(exe()), kOldBytes);
    EXPECT_EQ(names_in(bin()), std::vector<std::string>{"velmora"});
    EXPECT_FALSE(fs::exists(metadata()));
  }
}

TEST_F(CliUpdate, CheckOnlyReportsAndWritesNothing) {
  write_file(exe(), kOldBytes);
  FakeRelease release;
  // Only the beta channel route is served. The single request counted at the end confirms that no
  // download was attempted.
  platform.on("GET", "/api/cli/releases/channels/beta", Answer::json(200, release.channel_answer()));

  auto r = update({"--check", "--channel", "beta"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "update", "update_available"}), "true");
  EXPECT_EQ(r.at({"data", "update", "channel"}), "beta");
  // The channel that was asked for and the channel the manifest names are reported separately,
  // even when they differ.
  EXPECT_EQ(r.at({"data", "update", "manifest_channel"}), "stable");
  // In a check-only run, both `download` and `replacement` are null.
  EXPECT_EQ(r.at({"data", "update", "action"}), R"({"download":null,"replacement":null,"status":"checked"})");
  EXPECT_EQ(r.at({"data", "update", "install", "status"}), "present");
  EXPECT_EQ(r.at({"data", "update", "artifact", "signature", "key_id"}), "velmora-test-release");
  EXPECT_EQ(read_file(exe()), kOldBytes);
  EXPECT_FALSE(fs::exists(metadata()));
  EXPECT_EQ(platform.requests().size(), 1u);
}

TEST_F(CliUpdate, AManagedInstallWhoseExecutableIsGoneIsRestored) {
  FakeRelease release;
  release.serve(platform);
  // No executable is written at the install path before the run.
  record_install(release);  // the record says 0.2.0 is installed, but the file is missing

  auto check = update({"--check"});
  ASSERT_EQ(check.exit_code, 0) << check.text;
  EXPECT_EQ(check.at({"data", "update", "current_version"}), "0.2.0");
  // The recorded version already equals the latest, but an update is still offered because the
  // install is missing.
  EXPECT_EQ(check.at({"data", "update", "update_available"}), "true");
  EXPECT_EQ(check.at({"data", "update", "install", "status"}), "missing");
  // With nothing at the path, there is no file to test for executability or to hash, so those two
  // checks are null rather than false.
  EXPECT_EQ(check.at({"data", "update", "install", "checks"}),
            R"({"digest_matches":null,"executable":null,"exists":false,"regular_file":false})");
  EXPECT_EQ(check.at({"data", "update", "install", "repair_required"}), "true");

  // Without `--check`, the same state is repaired by downloading and installing the release again.
  auto r = update();
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "update", "action", "repaired_from"}), "missing");
  EXPECT_EQ(r.at({"data", "update", "install", "status"}), "present");
  EXPECT_EQ(r.at({"data", "update", "install", "checks", "digest_matches"}), "true");
  EXPECT_EQ(read_file(exe()), release.bytes);
}

TEST_F(CliUpdate, RefusalsBeforeAnyDownload) {
  // A request timeout out of range is refused before the (unreadable) record is even read.
  write_file(metadata(), "not json");
  // The values cover below the lower bound, above the upper bound, and negative.
  for (const char* ms : {"999", "900001", "-1"}) {
    auto r = update({std::string("--request-timeout-ms=") + ms});
    EXPECT_EQ(r.at({"error", "code"}), "request_timeout_invalid") << ms;
    EXPECT_EQ(r.exit_code, 2);
  }
  // The value is read as an unsigned 64-bit number, so `-1` wraps to 2^64 - 1 and is refused as
  // too large.
  EXPECT_EQ(update({"--request-timeout-ms=-1"}).at({"error", "details", "requested_ms"}),
            "18446744073709551615");
  // Without a timeout flag, the run reaches the unreadable record and is refused on it.
  EXPECT_EQ(update().at({"error", "code"}), "install_metadata_invalid");
  // The bad record is removed so the later cases are not refused on it.
  fs::remove(metadata());

  // A directory at the install path: reported under --check, refused without it.
  FakeRelease release;
  release.serve(platform, testing::Use::kOptional);  // refused before the download
  // A folder now stands where the executable should be.
  fs::create_directories(exe());
  auto check = update({"--check"});
  EXPECT_EQ(check.at({"data", "update", "install", "status"}), "not_regular_file");
  auto r = update();
  EXPECT_EQ(r.at({"error", "code"}), "update_install_path_unsafe");
  EXPECT_EQ(r.at({"error", "details", "path_kind"}), "directory");
  // No artifact request was made, so the unsafe path was refused before any download.
  EXPECT_EQ(platform.count("GET", "/api/cli/releases/artifacts"), 0u);

  // Without --install-path and with no record, the running executable is the target; when
  // the system cannot name it, nothing is replaced.
  auto unknown = run({"cli", "update", "--metadata-path", metadata().string()});
  // Exit 70 sets this failure apart from usage refusals (2) and release or artifact refusals (6).
  EXPECT_EQ(unknown.at({"error", "code"}), "update_install_path_failed");
  EXPECT_EQ(unknown.exit_code, 70);
}

TEST_F(CliUpdate, ATargetWithoutArtifactListsThoseThereAre) {
  FakeRelease release;
  release.serve(platform, testing::Use::kOptional);  // refused before the download
  // This target differs from the listed one only in the case of its first letter, so matching is
  // case-sensitive.
  auto r = update({"--target", "X86_64-unknown-linux-gnu"});
  EXPECT_EQ(r.at({"error", "code"}), "update_target_unavailable");
  EXPECT_EQ(r.at({"error", "details", "available_targets"}), R"(["x86_64-unknown-linux-gnu"])");
  EXPECT_EQ(r.exit_code, 6);
}

// The test build of the executable replaces itself in place; the shipped one trusts no test
// key and leaves itself alone.
class CliUpdateProcess : public testing::PlatformHome {
 protected:
  // The built executable is copied and run from the copy, so a replacement overwrites the copy. No
  // `--install-path` is passed, so the running copy is the target. The metadata path comes from an
  // environment variable instead of a flag.
  testing::ChildResult run_copy(const char* built, const fs::path& copy) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    testing::ChildOptions options;
    options.program = copy.string();
    options.args = {"--base-url", platform.base_url(), "cli", "update"};
    options.env = {{"HOME", (home.dir / "home").string()},
                   {"VELMORA_CLI_STATE_DIR", home.state_dir().string()},
                   {"VELMORA_CLI_INSTALL_METADATA", (home.dir / "cli-install.json").string()}};
    return testing::run_velmora(options);
  }
};

TEST_F(CliUpdateProcess, TheTestBuildReplacesItselfInPlace) {
  FakeRelease release;
  release.serve(platform);
  fs::path copy = home.dir / "bin" / "velmora";
  // `VELMORA_TEST_RELEASE_EXE` is the build path of the test build, supplied by the build.
  auto run = run_copy(VELMORA_TEST_RELEASE_EXE, copy);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text << run.stderr_text;
  auto doc = json::parse(run.stdout_text);
  ASSERT_TRUE(doc) << run.stdout_text;
  const json::Value* strategy =
      doc->find("data")->find("update")->find("action")->find("replacement")->find("strategy");
  ASSERT_TRUE(strategy);
  // A running executable replacing itself reports `self_replace`, while the in-process test above
  // reports `rename`.
  EXPECT_EQ(strategy->as_string(), "self_replace");
  EXPECT_EQ(read_file(copy), release.bytes);
  // The record copy written beside the replaced copy is the only other name allowed in the folder.
  EXPECT_EQ(names_in(copy.parent_path()), (std::vector<std::string>{"velmora", "velmora.install.json"}));
}

// A Ctrl-C once the new executable is in place, before its records are written: the process
// writes the records first and then ends with 130, so they describe the executable that is
// there and a later check finds nothing to repair.
TEST_F(CliUpdateProcess, AnInterruptAfterTheReplacementWaitsForTheRecords) {
  FakeRelease release;
  release.serve(platform);
  const std::string digest = testing::sha256_hex(release.bytes);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the base URL; the install path is <case>/bin/velmora
  };
  const Case cases[] = {
      {"update", {"cli", "update", "--install-path", "{bin}/velmora", "--metadata-path", "{meta}"}},
      {"install apply", {"cli", "install", "apply", "--install-dir", "{bin}", "--metadata-path", "{meta}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path root = home.dir / c.name;
    fs::path bin = root / "bin", meta = root / "cli-install.json", reached = root / "reached";
    write_file(bin / "velmora", kOldBytes);
    testing::ChildOptions options;
    options.program = VELMORA_TEST_RELEASE_EXE;
    options.args = {"--base-url", platform.base_url()};
    // Placeholders are replaced only when they match a whole argument exactly.
    for (std::string arg : c.args) {
      if (arg == "{bin}/velmora") arg = (bin / "velmora").string();
      if (arg == "{bin}") arg = bin.string();
      if (arg == "{meta}") arg = meta.string();
      options.args.push_back(arg);
    }
    options.env = {{"HOME", (root / "home").string()},
                   {"PATH", "/usr/bin:/bin"},
                   {"VELMORA_CLI_STATE_DIR", home.state_dir().string()},
                   {"VELMORA_TEST_PAUSE_AFTER_REPLACE", reached.string()}};
    options.interrupt_when = [&] { return fs::exists(reached); };
    auto run = testing::run_velmora(options);

    // 130 is 128 plus the interrupt signal number 2, the usual status for a process ended by
    // Ctrl-C.
    EXPECT_EQ(run.exit_code, 130) << run.stdout_text << run.stderr_text;
    // Empty output means that no success document was printed before the process ended.
    EXPECT_EQ(run.stdout_text, "");
    EXPECT_TRUE(fs::exists(reached));
    EXPECT_EQ(read_file(bin / "velmora"), release.bytes);
    auto record = install_metadata::read_metadata_file(meta);
    ASSERT_TRUE(record && *record) << "no install record was written";
    EXPECT_EQ((*record)->sha256_hex, digest);
    // Both record copies must describe the new executable, so a later check finds nothing to
    // repair.
    EXPECT_EQ(read_file(bin / "velmora.install.json"), read_file(meta));
  }
}

TEST_F(CliUpdateProcess, TheShippedBuildTrustsNoTestKey) {
  FakeRelease release;
  release.serve(platform);
  fs::path copy = home.dir / "bin" / "velmora";
  auto run = run_copy(VELMORA_EXE, copy);
  // Exit 6 is the same status the artifact refusals above return.
  EXPECT_EQ(run.exit_code, 6) << run.stdout_text;
  EXPECT_NE(run.stdout_text.find("\"update_release_trusted_key_not_found\""), std::string::npos)
      << run.stdout_text;
  // The copy must still hold exactly the bytes of the shipped build, so nothing was replaced.
  std::ifstream built(VELMORA_EXE, std::ios::binary);
  EXPECT_EQ(read_file(copy), std::string(std::istreambuf_iterator<char>(built), {}));
  // Only `velmora` remains in the folder: no staging file and no record copy.
  EXPECT_EQ(names_in(copy.parent_path()), std::vector<std::string>{"velmora"});
}

}  // namespace
}  // namespace velmora::update_test
