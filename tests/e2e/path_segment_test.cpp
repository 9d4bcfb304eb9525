#include <gtest/gtest.h>

#include "support/session_home.hpp"
#include "support/words.hpp"

// A value typed on the command line that becomes one whole segment of a request path: empty,
// it would leave an empty segment, so that the path names the collection ("/api/operations/")
// or, with words after it, another resource ("/api/orgs//core/releases"). Every such value is
// refused as a usage error that names its argument, before any request, in every family; the
// families with an error code of their own for an empty argument use it.
namespace velmora::path_segment_test {
namespace {

using testing::joined;
using testing::Words;

class EmptyPathSegments : public testing::SessionHome {
 protected:
  void SetUp() override { sign_in_with_session(); }
};

TEST_F(EmptyPathSegments, AreRefusedBeforeAnyRequestNamingTheArgument) {
  struct Case {
    Words words;
    std::string code;
    // Where the argument is named: "field" for the families' own codes, the parser's reason
    // (which quotes the argument's name) for the parser's usage error.
    std::string field;
    std::string named_in_reason = "";
  };
  const Case cases[] = {
      // Operations: the parser's usage error, like a missing KEY or OPERATION_ID.
      {{"ops", "operation", "show", ""}, "cli_usage_invalid", "", "<KEY>"},
      {{"ops", "operation", "cancel", ""}, "cli_usage_invalid", "", "<OPERATION_ID>"},
      {{"ops", "operation", "cancel", "", "--reason", "r"}, "cli_usage_invalid", "", "<OPERATION_ID>"},
      {{"ops", "operation", "wait", "", "--timeout-ms", "60000"}, "cli_usage_invalid", "",
       "<OPERATION_ID>"},
      {{"ops", "operation", "wait", "", "--timeout-ms", "0"}, "cli_usage_invalid", "", "<OPERATION_ID>"},
      {{"ops", "machine", "show", ""}, "machine_argument_invalid", "key"},
      {{"ops", "machine", "storage", ""}, "machine_argument_invalid", "key"},
      // Release channels name their manifest by path.
      {{"cli", "update", "--check", "--channel", ""}, "cli_usage_invalid", "", "--channel"},
      // Owner scopes of the systems commands, with and without a session to fall back on.
      {{"tenancy", "org", "systems", "list", "--org", ""}, "owner_required", "org"},
      {{"--session", "s1", "tenancy", "org", "systems", "list", "--org", ""}, "owner_required", "org"},
      {{"tenancy", "project", "systems", "list", "--org", "acme", "--project", ""}, "owner_required",
       "project"},
      // Tenancy resources.
      {{"tenancy", "org", "show", "--org", ""}, "tenancy_argument_invalid", "org"},
      {{"tenancy", "project", "show", "--org", "acme", "--project", ""}, "tenancy_argument_invalid",
       "project"},
      // Branch Auth: every command its key addresses, reads included.
      {{"--session", "s1", "branch", "auth", "application", "show", ""}, "auth_key_required",
       "application_key"},
      {{"--session", "s1", "branch", "auth", "application", "signup-role", "list", ""},
       "auth_key_required", "application_key"},
      {{"--session", "s1", "branch", "auth", "capacity", ""}, "auth_key_required", "application_key"},
      {{"--session", "s1", "branch", "auth", "doctor", ""}, "auth_key_required", "application_key"},
      {{"--session", "s1", "branch", "auth", "delivery-secret", "bind", ""}, "auth_key_required",
       "application_key"},
      {{"--session", "s1", "branch", "auth", "federation", "credential", "status", ""},
       "auth_key_required", "connection_key"},
      {{"--session", "s1", "branch", "auth", "federation", "callback-endpoint", "doctor", ""},
       "auth_key_required", "endpoint_key"},
      // Knowledge: reads as well as writes.
      {{"knowledge", "show", ""}, "knowledge_key_invalid", "entity_key"},
      {{"knowledge", "relationships", ""}, "knowledge_key_invalid", "entity_key"},
      {{"knowledge", "traverse", ""}, "knowledge_key_invalid", "entity_key"},
      {{"knowledge", "content", "delete", "e", "", "c"}, "knowledge_key_invalid", "audience"},
      {{"knowledge", "relationship", "delete", ""}, "knowledge_key_invalid", "relationship_id"},
      // Names checked as state names, and keys and ids with a form of their own.
      {{"session", "show", ""}, "session_invalid", "session"},
      {{"--session", "s1", "branch", "show", ""}, "branch_key_invalid", ""},
      {{"system", "draft", "show", ""}, "draft_id_invalid", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    testing::Run r = run(c.words);
    EXPECT_EQ(r.exit_code, 2) << r.text;
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    if (!c.field.empty()) {
      EXPECT_EQ(r.at({"error", "details", "field"}), c.field) << r.text;
    }
    if (!c.named_in_reason.empty()) {
      EXPECT_NE(r.at({"error", "details", "reason"}).find(c.named_in_reason), std::string::npos) << r.text;
    }
    EXPECT_TRUE(sent_after_session().empty()) << sent_after_session().front().path;
  }
}

}  // namespace
}  // namespace velmora::path_segment_test
