/*
 * Tests how write-only values and the sealing-key repair phrase are read locally. A value comes
 * from --value-file or --value-stdin, loses one trailing line ending, and must be non-empty valid
 * UTF-8. Each failure carries a code under the reader's own prefix, an exit kind, and details that
 * never echo the value. The repair confirmation must equal kSealingKeyRepairPhrase exactly.
 */
#include "branch/auth/branch_auth_input.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

// The write-only values and the repair phrase, checked before anything leaves the machine.
namespace velmora::branch_auth_input::branch_auth_input_test {
namespace {

using branch_auth_args::ValueArgs;

struct Files {
  test_support::TempDir dir;

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The temporary ofstream is flushed and closed at the end of this statement, before the path
    // is returned and read back.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

TEST(BranchAuthInput, OneTrailingLineEndingIsRemoved) {
  // Only one "\r\n" or "\n" at the very end is removed. A lone "\r", trailing blanks and a second
  // line ending stay, and "" stays empty.
  const std::pair<std::string_view, std::string_view> table[] = {
      {"s3cret\r\n", "s3cret"}, {"s3cret\n\n", "s3cret\n"}, {"s3cret\r", "s3cret\r"},
      {"s3cret \t", "s3cret \t"}, {"a\nb\n", "a\nb"},       {"\r\n", ""},
      {"\n", ""},               {"", ""},                  {"x\r\n\r\n", "x\r\n"},
  };
  for (auto [text, expected] : table) EXPECT_EQ(strip_one_line_ending(text), expected) << text;
}

TEST(BranchAuthInput, ValuesFromFileOrStandardInput) {
  Files f;
  auto crlf = f.write("crlf", "key-material\r\n");
  auto only_newline = f.write("nl", "\n");
  // The byte 0xe9 on its own is not valid UTF-8, so reading this file fails like a missing one.
  auto latin1 = f.write("bin", std::string("caf\xe9", 4));
  auto missing = f.dir / "missing";
  // The file as a pointer (none: null) and the options built per case: a table of optional
  // paths makes GCC 12 warn falsely of uninitialized reads.
  struct Case {
    const std::filesystem::path* file;
    bool from_stdin;
    input::StdinText stdin_text;
    std::string expected;  // the value, or "error:<code suffix>"
  };
  // Outcomes by case: both sources give _input_conflict. Neither source gives _input_required,
  // even when stdin text exists. Stdin requested but absent (nullopt) gives _stdin_missing. A
  // value that is empty after stripping, from either source, gives _input_empty.
  const Case cases[] = {
      {&crlf, false, std::nullopt, "key-material"},
      {nullptr, true, "from stdin\n", "from stdin"},
      {&only_newline, false, std::nullopt, "error:_input_empty"},
      {nullptr, true, "", "error:_input_empty"},
      {nullptr, true, std::nullopt, "error:_stdin_missing"},
      {nullptr, false, "ignored", "error:_input_required"},
      {&crlf, true, "x", "error:_input_conflict"},
      {&missing, false, std::nullopt, "error:_file_read_failed"},
      {&latin1, false, std::nullopt, "error:_file_read_failed"},
  };
  for (const auto& c : cases) {
    ValueArgs args;
    if (c.file) args.value_file = *c.file;
    args.value_stdin = c.from_stdin;
    // Both readers apply the same rules and differ only in their code prefix. For example,
    // auth_delivery_secret_input_empty minus "auth_delivery_secret" leaves "_input_empty".
    for (auto [reader, prefix] :
         {std::pair{&delivery_secret_plaintext, "auth_delivery_secret"},
          std::pair{&federation_credential_plaintext, "auth_federation_credential"}}) {
      auto value = reader(args, c.stdin_text);
      // expose reveals the secret text only for comparison here.
      std::string got = value ? std::string(value->expose())
                              : "error:" + value.error().code.substr(std::string(prefix).size());
      EXPECT_EQ(got, c.expected) << prefix << " " << c.expected;
      if (!value) { EXPECT_TRUE(value.error().code.starts_with(prefix)); }
    }
  }
}

TEST(BranchAuthInput, ErrorsCarryTheirClassAndNeverTheValue) {
  Files f;
  auto missing = f.dir / "nope";
  // Braced ValueArgs: the path fills value_file and false leaves value_stdin off.
  auto read = delivery_secret_plaintext({missing, false}, std::nullopt);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "Delivery secret file could not be read");
  EXPECT_EQ(read.error().exit_kind, ExitKind::kInput);
  // A read failure is an input failure that reports the path and the system's reason. A missing
  // option is a usage failure.
  EXPECT_EQ(read.error().detail("path")->as_string(), missing.string());
  EXPECT_EQ(read.error().detail("reason")->as_string(), "No such file or directory");

  auto required = federation_credential_plaintext({}, std::nullopt);
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().message, "A write-only federation credential is required");
  EXPECT_EQ(required.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(required.error().detail("reason")->as_string(), "provide --value-file or --value-stdin");

  auto latin1 = f.write("bin", std::string("s3cret\xff", 7));
  auto bad = federation_credential_plaintext({latin1, false}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().detail("reason")->as_string(), "stream did not contain valid UTF-8");
  // The details of a UTF-8 failure hold nothing from the file's content.
  EXPECT_EQ(json::write_compact(*bad.error().details).find("s3cret"), std::string::npos);
}

TEST(BranchAuthInput, RepairPhraseIsComparedByteForByte) {
  // Only the exact constant passes. A case change, a leading or trailing space, a trailing
  // newline, empty text and one character short are all refused with the same code, message and
  // exit kind.
  EXPECT_TRUE(validate_federation_sealing_key_repair_confirmation(kSealingKeyRepairPhrase));
  for (std::string_view wrong : {"VZFTEA-ROVC-OTVDSNYBQW-JQPGJAL-VNG", " vzftea-rovc-otvdsnybqw-jqpgjal-vng",
                                 "vzftea-rovc-otvdsnybqw-jqpgjal-vng ", "vzftea-rovc-otvdsnybqw-jqpgjal-vng\n",
                                 "", "vzftea-rovc-otvdsnybqw-jqpgjal-vn"}) {
    auto refused = validate_federation_sealing_key_repair_confirmation(wrong);
    ASSERT_FALSE(refused) << wrong;
    EXPECT_EQ(refused.error().code, "auth_federation_sealing_key_repair_confirmation_invalid");
    EXPECT_EQ(refused.error().message,
              "Federation sealing-key repair requires --confirm vzftea-rovc-otvdsnybqw-jqpgjal-vng");
    EXPECT_EQ(refused.error().exit_kind, ExitKind::kUsage);
  }
}

}  // namespace
}  // namespace velmora::branch_auth_input::branch_auth_input_test
