// The state records, their file text, strict reading, the name rule and every state change.
// The store itself (directory, lock, processes) is in state_store_test.cpp.
#include "core/state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/json_text.hpp"

namespace velmora::state::state_test {
namespace {

using testing::parse_json;

// Tests the state records: the exact text encode_state writes, the strict readers and their
// located error messages, the name rule, and every function that changes a StateFile. It covers
// storing a base URL, a credential, a check stamp, or a grant; discarding a grant; and closing a
// session. The grant store's pruning margin, its 32-entry cap and its dropping of contradicted
// admissions are checked with worked cases. parse_state keeps profiles as text until one is looked
// at. The later tests require it to match parse_state_whole, the reader that builds every record
// at once, in what it accepts, the errors it gives, and the exact text written afterwards.
StateFile parsed(std::string_view text) {
  auto s = parse_state(text);
  // The failure is recorded but the test goes on; the error text is streamed only when reading
  // failed, since error() is only valid then.
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
  // On failure an empty StateFile is returned, so the caller continues against defaults instead of
  // crashing.
  return s ? std::move(*s) : StateFile{};
}

// Joins the grant keys with commas in the object's own iteration order, giving a short string to
// compare against, such as "b,c,d,e,g".
std::string keys_of(const json::Object& grants) {
  std::string out;
  // A comma goes in only once out already holds a key, so an empty object gives "" and one key
  // gives just that key.
  for (const auto& [k, v] : grants) out += (out.empty() ? "" : ",") + k;
  return out;
}

// ----- file text -----

TEST(StateFileText, EmptyStateIsFourLinesWithoutFinalLineFeed) {
  // With no profiles the version defaults to 1, the empty map prints inline as {}, members are
  // indented by two spaces, and there is no line feed after the closing brace.
  EXPECT_EQ(encode_state(StateFile{}), "{\n  \"version\": 1,\n  \"profiles\": {}\n}");
}

TEST(StateFileText, FullStateRoundTripsInTheLiteralLayout) {
  // The literal is the layout encode_state must reproduce byte for byte: two spaces per level,
  // credential members in a fixed order, grant numbers kept as written (1.50 stays 1.50), and
  // empty arrays and objects inline. "prod" still writes its base_url although that is the default
  // one.
  const std::string text = R"({
  "version": 1,
  "profiles": {
    "dev": {
      "base_url": "https://dev.example",
      "credential": {
        "token": "tok-1",
        "credential_id": "cred-1",
        "principal_id": "prin-1",
        "label": "My laptop",
        "token_type": "bearer",
        "stored_at": "2024-01-01T00:00:00Z",
        "last_validated_at": "2024-01-02T00:00:00.5Z"
      },
      "core_grants": {
        "k1": {
          "a": {
            "b": 3,
            "y": [
              1.50,
              []
            ]
          },
          "cli_session": null,
          "expires_at": 99,
          "z": {}
        }
      }
    },
    "prod": {
      "base_url": "https://api.velmora.run"
    },
    "x": {
      "base_url": "u",
      "credential": {
        "token": "t",
        "token_type": "Bearer",
        "stored_at": "s"
      }
    }
  }
})";
  StateFile s = parsed(text);
  ASSERT_EQ(s.profiles.size(), 3u);
  // Dereferenced without a null check because the literal holds "dev" and parsed has already
  // asserted success.
  const CredentialState& c = *s.profile("dev")->credential;
  EXPECT_EQ(c.token.expose(), "tok-1");
  EXPECT_EQ(c.label, "My laptop");
  EXPECT_EQ(c.last_validated_at, "2024-01-02T00:00:00.5Z");
  // "x" has no credential_id in its text, so the optional member reads as nullopt and is left out
  // when written again.
  EXPECT_FALSE(s.profile("x")->credential->credential_id.has_value());
  EXPECT_EQ(encode_state(s), text);

  // Built in code rather than read, the same records give the same text.
  StateFile built;
  // profile_mut creates a missing profile. "prod" below gets nothing else set and still matches
  // the literal, because a new profile carries the default base URL.
  ProfileState& dev = built.profile_mut("dev");
  dev.base_url = "https://dev.example";
  dev.credential = c;
  dev.core_grants = s.profile("dev")->core_grants;
  built.profile_mut("prod");
  built.profile_mut("x") = *s.profile("x");
  // The text depends only on the records, not on whether they came from reading or from code.
  EXPECT_EQ(encode_state(built), text);
}

TEST(StateFileText, MissingMembersTakeDefaultsAndUnknownOnesAreDropped) {
  // Version 7 is read as is, so reading does not require the value 1. Null for credential or for
  // an optional credential member reads as absent. Grant entries are kept whole, unknown members
  // included.
  StateFile s = parsed(R"({"version": 7, "extra": true,
    "profiles": {
      "prod": {},
      "dev": {"base_url": "b", "mystery": 1, "credential": null,
              "core_grants": {"k": {"expires_at": 5, "keep_me": {"deep": true}}}},
      "lab": {"credential": {"token": "t", "token_type": "bearer", "stored_at": "s",
                             "label": null, "credential_id": null, "note": "x"}}}})");
  EXPECT_EQ(s.version, 7u);
  // An empty profile object takes kDefaultBaseUrl.
  EXPECT_EQ(s.profile("prod")->base_url, kDefaultBaseUrl);
  EXPECT_FALSE(s.profile("prod")->credential.has_value());
  EXPECT_FALSE(s.profile("dev")->credential.has_value());
  EXPECT_FALSE(s.profile("lab")->credential->label.has_value());
  EXPECT_EQ(s.profile("nope"), nullptr);
  // The grant cache survives reading verbatim, down to nested members no record knows about.
  EXPECT_EQ(json::write_compact(json::Value(s.profile("dev")->core_grants)),
            R"({"k":{"expires_at":5,"keep_me":{"deep":true}}})");

  std::string out = encode_state(s);
  // Unknown members at the root, in a profile and in a credential are all dropped on writing.
  EXPECT_EQ(out.find("extra"), std::string::npos);
  EXPECT_EQ(out.find("mystery"), std::string::npos);
  EXPECT_EQ(out.find("note"), std::string::npos);
  // A null label is not written back as null; it is simply left out.
  EXPECT_EQ(out.find("label"), std::string::npos);
  EXPECT_NE(out.find("keep_me"), std::string::npos);
  // The version read is written back unchanged, not reset to 1.
  EXPECT_NE(out.find("\"version\": 7"), std::string::npos);
  // The default base URL is written out explicitly for a profile that had no base_url in its text.
  EXPECT_NE(out.find("\"prod\": {\n      \"base_url\": \"https://api.velmora.run\"\n    }"),
            std::string::npos)
      << out;
}

TEST(StateFileText, StrictReadingRefusesEveryFault) {
  // The three members a credential cannot lack; with_cred wraps the given members into the
  // credential of a single profile "p".
  const char* cred = R"("token": "t", "token_type": "bearer", "stored_at": "s")";
  auto with_cred = [&](std::string inner) {
    return R"({"version": 1, "profiles": {"p": {"credential": {)" + inner + "}}}}";
  };
  // Every text here must be refused: empty or blank input, a truncated object, a root that is not
  // an object, a missing version, and text after the root. Duplicate members at any depth are
  // refused, grants included. A version other than a plain unsigned 32-bit integer is refused, as
  // are wrong types or null for profiles, base_url, core_grants or credential. So is a credential
  // lacking a required member, holding a wrong-typed optional one, or repeating token.
  const std::string faults[] = {
      "",
      "   ",
      "{",
      "[]",
      "null",
      R"({"profiles": {}})",
      R"({"version": 1} x)",
      R"({"version": 1}{})",
      R"({"version": 1, "version": 1})",
      R"({"version": 1, "profiles": {"p": {}, "p": {}}})",
      R"({"version": 1, "profiles": {"p": {"base_url": "a", "base_url": "b"}}})",
      R"({"version": 1, "profiles": {"p": {"core_grants": {"k": {"a": 1, "a": 2}}}}})",
      R"({"version": -1})",
      R"({"version": 4294967296})",
      R"({"version": 1.0})",
      R"({"version": 1e0})",
      R"({"version": "1"})",
      R"({"version": null})",
      R"({"version": 1, "profiles": null})",
      R"({"version": 1, "profiles": []})",
      R"({"version": 1, "profiles": {"p": []}})",
      R"({"version": 1, "profiles": {"p": {"base_url": null}}})",
      R"({"version": 1, "profiles": {"p": {"base_url": 5}}})",
      R"({"version": 1, "profiles": {"p": {"core_grants": null}}})",
      R"({"version": 1, "profiles": {"p": {"core_grants": [1]}}})",
      R"({"version": 1, "profiles": {"p": {"credential": "t"}}})",
      with_cred(R"("token_type": "bearer", "stored_at": "s")"),
      with_cred(R"("token": "t", "token_type": "bearer")"),
      with_cred(R"("token": "t", "stored_at": "s")"),
      with_cred(R"("token": null, "token_type": "bearer", "stored_at": "s")"),
      with_cred(std::string(cred) + R"(, "label": 3)"),
      with_cred(std::string(cred) + R"(, "last_validated_at": false)"),
      with_cred(std::string(cred) + R"(, "token": "again")"),
  };
  for (const auto& text : faults) {
    auto s = parse_state(text);
    EXPECT_FALSE(s.has_value()) << text;
  }
  // 4294967295 is the largest unsigned 32-bit value and is accepted while 4294967296 above is
  // refused, so the bound is inclusive. A missing profiles member is allowed.
  EXPECT_TRUE(parse_state(R"({"version": 4294967295})").has_value());
  // The three required members alone make a valid credential.
  EXPECT_TRUE(parse_state(with_cred(cred)).has_value());

  // Syntax faults say where; record faults say which member.
  EXPECT_EQ(parse_state("{\n  \"version\": 1,\n}").error(),
            "expected member name at line 3 column 1");
  // Profile names are quoted in the path. Column 47 is the value 5 itself: the text before it, up
  // to `"base_url": `, is 46 characters.
  EXPECT_EQ(parse_state(R"({"version": 1, "profiles": {"p": {"base_url": 5}}})").error(),
            R"(invalid type at profiles."p".base_url: expected string, found number at line 1 column 47)");
  // Column 49 is the opening brace of the credential object that lacks stored_at, not the end of
  // the text.
  EXPECT_EQ(parse_state(with_cred(R"("token": "t", "token_type": "bearer")")).error(),
            R"(missing member `stored_at` in profiles."p".credential at line 1 column 49)");
}

// A record fault names the line and column of the value at fault: the member of the wrong
// type, or the object that lacks a member.
TEST(StateFileText, RecordFaultsSayWhereTheValueAtFaultIs) {
  // Each case pairs a text with the exact error it must give.
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"\n  {\"profiles\": {}}", "missing member `version` at line 2 column 3"},
      {"[1]", "invalid type at the root: expected object, found array at line 1 column 1"},
      {"{\n  \"version\": \"1\"\n}",
       "invalid value at version: expected an unsigned 32-bit integer, found string at line 2 column 14"},
      {"{\n  \"version\": 1,\n  \"profiles\": {\n    \"a\": {\"base_url\": \"u\", \"core_grants\": {\"k\": [1, {}]}},\n"
       "    \"p\\u0072od\": {\n      \"base_url\": [\"x\"]\n    }\n  }\n}",
       "invalid type at profiles.\"prod\".base_url: expected string, found array at line 6 column 19"},
      {"{\"version\": 1, \"profiles\": {\"p\": {\"credential\": {\"token\": \"t\",\n\"token_type\": \"b\"}}}}",
       "missing member `stored_at` in profiles.\"p\".credential at line 1 column 49"},
  };
  for (const auto& c : cases) {
    auto s = parse_state(c.text);
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error(), c.reason) << c.text;
  }
}

// The fault is a wrong-typed token_type inside the same object as the token, and the message must
// still not carry the token's value.
TEST(StateFileText, ReadFaultsNeverQuoteTheToken) {
  auto s = parse_state(
      R"({"version": 1, "profiles": {"p": {"credential": {"token": "SECRET-TOKEN", "token_type": 1, "stored_at": "s"}}}})");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().find("SECRET-TOKEN"), std::string::npos);
}

// to_json writes org, project and instance, then branch only when it is set.
TEST(SessionTargetState, JsonFormKeepsOrderAndLeavesOutAMissingBranch) {
  SessionTargetState t{"o", "p", "i", std::nullopt};
  EXPECT_EQ(json::write_compact(t.to_json()), R"({"org":"o","project":"p","instance":"i"})");
  t.branch = "b";
  EXPECT_EQ(json::write_compact(t.to_json()),
            R"({"org":"o","project":"p","instance":"i","branch":"b"})");
  // The expected value lists the members in another order and must still compare equal, so this
  // equality does not depend on member order.
  EXPECT_EQ(t.to_json(), parse_json(R"({"branch":"b","instance":"i","org":"o","project":"p"})"));
}

// ----- names -----

TEST(StateNames, TheRuleLooksAtTheTrimmedNameOnly) {
  // Trimming comes first, then the checks. Empty after trimming gives "must not be empty". The
  // 128-byte limit applies to the trimmed name, so 128 bytes inside spaces pass. Only ASCII
  // letters, digits and the listed punctuation are allowed, so inner spaces, commas and non-ASCII
  // bytes are refused.
  struct Case {
    std::string value;
    const char* reason;  // nullptr: accepted
  };
  const Case cases[] = {
      {" dev ", nullptr},
      {"\t\xC2\xA0" "dev\xE3\x80\x80\n", nullptr},  // Unicode white space at both ends
      {"aZ09+-./:=@_", nullptr},
      {std::string(128, 'a'), nullptr},
      {" " + std::string(128, 'a') + " ", nullptr},
      {"", "must not be empty"},
      {"   \t", "must not be empty"},
      {std::string(129, 'a'), "must be 128 bytes or less"},
      {"de v", "contains unsupported characters"},
      {"d\xC3\xA9v", "contains unsupported characters"},
      {"dev\xFF", "contains unsupported characters"},
      {"a,b", "contains unsupported characters"},
  };
  for (const auto& c : cases) {
    // The first argument names the field, which becomes both the error code prefix and the "field"
    // detail.
    auto r = validate_name("profile", c.value);
    if (!c.reason) {
      EXPECT_TRUE(r.has_value()) << c.value;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.value;
    // Every refusal carries the same code, message, status 400 and usage exit; only the "reason"
    // detail tells the cases apart.
    EXPECT_EQ(r.error().code, "profile_invalid");
    EXPECT_EQ(r.error().message, "CLI state name is invalid");
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(*r.error().detail("field"), json::Value("profile"));
    EXPECT_EQ(*r.error().detail("reason"), json::Value(c.reason)) << c.value;
  }
  // The code is built from the field name, so "branch" gives "branch_invalid".
  EXPECT_EQ(validate_name("branch", "").error().code, "branch_invalid");
}

// ----- changes -----

StateFile two_profiles() {
  // Version 3 lets tests see that changes leave the version alone. "prod" has a validated
  // credential and two grants, and "other" has its own credential and one grant, so each change
  // can be checked for staying inside its profile.
  return parsed(R"({"version": 3, "profiles": {
    "prod": {"base_url": "https://prod.example",
             "credential": {"token": "tok-old", "credential_id": "c0", "token_type": "bearer",
                            "stored_at": "t0", "last_validated_at": "t1"},
             "core_grants": {"k1": {"expires_at": 10}, "k2": {"expires_at": 20}}},
    "other": {"base_url": "https://other.example",
              "credential": {"token": "tok-other", "token_type": "bearer", "stored_at": "t0"},
              "core_grants": {"k9": {"expires_at": 10}}}}})");
}

// save_base_url stores the text without checking that it is a URL, and touches neither the
// credential nor the grants.
TEST(StateChanges, BaseUrlIsStoredAsGivenAndNothingElseMoves) {
  StateFile s = two_profiles();
  // Snapshot of the untouched profile, compared after both saves.
  std::string before_other = json::write_compact(s.profile("other")->to_json());
  save_base_url(s, "prod", "not a url at all");
  // Names are not trimmed or checked here: " new " becomes a new profile with exactly that name.
  save_base_url(s, " new ", "https://new.example");
  EXPECT_EQ(s.profile("prod")->base_url, "not a url at all");
  EXPECT_EQ(s.profile("prod")->core_grants.size(), 2u);
  EXPECT_EQ(s.profile("prod")->credential->token.expose(), "tok-old");
  EXPECT_EQ(s.profile(" new ")->base_url, "https://new.example");
  EXPECT_EQ(s.profile("new"), nullptr);  // names are taken byte for byte
  EXPECT_EQ(json::write_compact(s.profile("other")->to_json()), before_other);
  // No change alters the file version.
  EXPECT_EQ(s.version, 3u);
}

TEST(StateChanges, StoringACredentialReplacesItAndEmptiesOnlyThatProfilesGrants) {
  StateFile s = two_profiles();
  // store_credential replaces the whole credential with the NewCredential fields (token,
  // credential_id, principal_id, label, token_type), sets stored_at to the given time and drops
  // last_validated_at. It also empties this profile's grants, which to_json then leaves out; a
  // nullopt label writes no label.
  store_credential(s, "prod", NewCredential{"tok-new", "c1", "p1", std::nullopt, "bearer"}, "now1");
  const ProfileState& p = *s.profile("prod");
  EXPECT_EQ(json::write_compact(p.to_json()),
            R"({"base_url":"https://prod.example","credential":{"token":"tok-new",)"
            R"("credential_id":"c1","principal_id":"p1","token_type":"bearer","stored_at":"now1"}})");
  // The other profile's grant cache is left as it was.
  EXPECT_EQ(s.profile("other")->core_grants.size(), 1u);

  // Storing into a missing profile creates it with the default base URL.
  store_credential(s, "fresh", NewCredential{"t", "c", "p", "Label", "bearer"}, "now2");
  EXPECT_EQ(s.profile("fresh")->base_url, kDefaultBaseUrl);
  EXPECT_EQ(s.profile("fresh")->credential->label, "Label");
}

TEST(StateChanges, ClearingRemovesCredentialAndGrantsAndCreatesAMissingProfile) {
  StateFile s = two_profiles();
  // Clearing removes both the credential and the grant cache; the base URL stays.
  clear_credential(s, "prod");
  EXPECT_EQ(json::write_compact(s.profile("prod")->to_json()),
            R"({"base_url":"https://prod.example"})");
  // A missing profile is created with the default base URL even though there was nothing to clear.
  clear_credential(s, "ghost");
  EXPECT_EQ(json::write_compact(s.profile("ghost")->to_json()),
            R"({"base_url":"https://api.velmora.run"})");
  EXPECT_TRUE(s.profile("other")->credential.has_value());
}

TEST(StateChanges, StampingMarksOnlyTheCredentialThatWasChecked) {
  StateFile s = two_profiles();
  // The token passed must equal the stored one for the stamp to be written.
  stamp_check(s, "prod", "tok-old", "now");
  EXPECT_EQ(s.profile("prod")->credential->last_validated_at, "now");

  // Another process stored a new credential between the check and the stamp.
  store_credential(s, "prod", NewCredential{"tok-new", "c1", "p1", std::nullopt, "bearer"}, "t2");
  // The stamp names the old token, which no longer matches, so nothing is marked.
  stamp_check(s, "prod", "tok-old", "later");
  EXPECT_FALSE(s.profile("prod")->credential->last_validated_at.has_value());

  // Cleared meanwhile: nothing to mark, but the profile entry exists.
  clear_credential(s, "prod");
  // With no credential there is nothing to mark, and no credential is created.
  stamp_check(s, "prod", "tok-new", "later");
  EXPECT_FALSE(s.profile("prod")->credential.has_value());
  // Even a stamp that marks nothing creates the missing profile entry.
  stamp_check(s, "ghost", "tok", "later");
  EXPECT_NE(s.profile("ghost"), nullptr);
}

TEST(StateChanges, DiscardRemovesOneKeyAndCreatesAMissingProfile) {
  StateFile s = two_profiles();
  // Only the named key goes; an absent key changes nothing.
  discard_grant(s, "prod", "k1");
  discard_grant(s, "prod", "absent");
  EXPECT_EQ(keys_of(s.profile("prod")->core_grants), "k2");
  // A missing profile is created, with the default base URL and no grants.
  discard_grant(s, "ghost", "k1");
  EXPECT_EQ(json::write_compact(s.profile("ghost")->to_json()),
            R"({"base_url":"https://api.velmora.run"})");
  EXPECT_EQ(keys_of(s.profile("other")->core_grants), "k9");
}

// Only object entries whose cli_session is exactly the given string are removed. The match is case
// sensitive ("Work" stays), a null or missing cli_session stays, a bare string "work" stays, and
// expires_at plays no part ("f" goes). The other profile's "work" grant stays too.
TEST(StateChanges, ClosingASessionRemovesOnlyGrantsStampedWithExactlyItsName) {
  StateFile s;
  s.profile_mut("prod").core_grants = parse_json(R"({
    "a": {"cli_session": "work"},
    "b": {"cli_session": "Work"},
    "c": {"cli_session": null},
    "d": {"expires_at": 1},
    "e": "work",
    "f": {"cli_session": "work", "expires_at": 999},
    "g": {"cli_session": "play"}})").as_object();
  s.profile_mut("other").core_grants = parse_json(R"({"a": {"cli_session": "work"}})").as_object();
  remove_session_grants(s, "prod", "work");
  EXPECT_EQ(keys_of(s.profile("prod")->core_grants), "b,c,d,e,g");
  EXPECT_EQ(keys_of(s.profile("other")->core_grants), "a");
}

// ----- storing grants -----

constexpr std::int64_t kNow = 1'700'000'000;

// The smallest grant entry, {"expires_at": at}; the store keeps it only when at lies far enough
// past now.
json::Value grant_expiring_at(std::int64_t at) {
  json::Object g;
  g["expires_at"] = at;
  return g;
}

// Zero-padding to two digits makes name order match number order for k00 to k32, which the cap
// test's "smallest key" depends on.
std::string key(int i) {
  char buf[16];  // room for any int
  std::snprintf(buf, sizeof buf, "k%02d", i);
  return buf;
}

TEST(GrantStore, PrunesEveryEntryThatIsNoLongerWorthKeeping) {
  struct Case {
    const char* what;
    json::Value entry;
    bool kept;
  };
  // A kept entry must be an object with an integer expires_at more than 30 seconds after now: kNow
  // + 31 stays while kNow + 30 goes. Text, fractions, null and values beyond 64 bits all count as
  // not worth keeping, while the largest 64-bit value stays.
  const Case cases[] = {
      {"31 seconds left", grant_expiring_at(kNow + 31), true},
      {"30 seconds left", grant_expiring_at(kNow + 30), false},
      {"already expired", grant_expiring_at(kNow - 1), false},
      {"no expires_at", parse_json(R"({"token": "t"})"), false},
      {"not an object", parse_json(R"("text")"), false},
      {"expires_at as text", parse_json(R"({"expires_at": "1800000000"})"), false},
      {"expires_at with a fraction", parse_json(R"({"expires_at": 1800000000.5})"), false},
      {"expires_at null", parse_json(R"({"expires_at": null})"), false},
      {"expires_at beyond 64 bits", parse_json(R"({"expires_at": 99999999999999999999})"), false},
      {"far future", parse_json(R"({"expires_at": 9223372036854775807})"), true},
  };
  for (const auto& c : cases) {
    StateFile s;
    s.profile_mut("prod").core_grants["old"] = c.entry;
    // The new grant expires 600 seconds after kNow, so it is always kept; only the "old" entry's
    // fate varies.
    store_grant(s, "prod", "new", grant_expiring_at(kNow + 600), std::nullopt, kNow);
    EXPECT_EQ(s.profile("prod")->core_grants.contains("old"), c.kept) << c.what;
    EXPECT_TRUE(s.profile("prod")->core_grants.contains("new")) << c.what;
  }
}

TEST(GrantStore, CapsAtThirtyTwoByEvictingTheSmallestKey) {
  struct Case {
    int before;          // valid grants under k00..k(before-1)
    const char* new_key;
    std::size_t after;
    const char* gone;    // evicted key, or "" for none
  };
  // One existing entry is evicted before the new one goes in, whenever 32 or more remain. So 31 +
  // "zz" makes 32 and 33 + "zz" evicts one and stays at 33. With 32 + "k05", k00 goes and k05 is
  // then overwritten, leaving 31. The new key takes no part in choosing: "a" is smaller than every
  // entry, yet k00 is evicted.
  const Case cases[] = {
      {31, "zz", 32, ""},
      {32, "zz", 32, "k00"},
      {33, "zz", 33, "k00"},  // an over-full hand-edited file shrinks by one per store
      {32, "k05", 31, "k00"}, // the new key replaces its own old entry after the eviction
      {32, "a", 32, "k00"},   // a new smallest key is not the one evicted
  };
  for (const auto& c : cases) {
    StateFile s;
    auto& grants = s.profile_mut("prod").core_grants;
    for (int i = 0; i < c.before; ++i) grants[key(i)] = grant_expiring_at(kNow + 600);
    store_grant(s, "prod", c.new_key, grant_expiring_at(kNow + 900), "sess", kNow);
    const auto& after = s.profile("prod")->core_grants;
    EXPECT_EQ(after.size(), c.after) << c.before << " " << c.new_key;
    if (*c.gone) {
      EXPECT_FALSE(after.contains(c.gone)) << c.before << " " << c.new_key;
      // k01 is still there, showing that only one entry was evicted.
      EXPECT_TRUE(after.contains(key(1))) << c.before << " " << c.new_key;
    }
    // The stored entry is the new grant, not the earlier one under the same key.
    EXPECT_EQ(*after.at(c.new_key).find("expires_at"), json::Value(kNow + 900));
  }
}

TEST(GrantStore, PruningRunsBeforeTheCap) {
  StateFile s;
  auto& grants = s.profile_mut("prod").core_grants;
  for (int i = 0; i < 32; ++i) grants[key(i)] = grant_expiring_at(kNow + 600);
  // k31 has 0 seconds left and is pruned first, leaving 31 entries, so the cap evicts nothing and
  // k00 survives.
  grants[key(31)] = grant_expiring_at(kNow);  // expired: pruned, so nothing is evicted
  store_grant(s, "prod", "zz", grant_expiring_at(kNow + 900), std::nullopt, kNow);
  const auto& after = s.profile("prod")->core_grants;
  EXPECT_EQ(after.size(), 32u);
  EXPECT_TRUE(after.contains(key(0)));
  EXPECT_FALSE(after.contains(key(31)));
}

TEST(GrantStore, StampsTheSessionAndTouchesNoOtherProfile) {
  StateFile s;
  s.profile_mut("other").core_grants["old"] = grant_expiring_at(kNow - 100);
  json::Value g =
      parse_json(R"({"expires_at": 1700000600, "cli_session": "forged", "token": "t"})");
  // The session argument overwrites whatever cli_session the grant itself carried.
  store_grant(s, "prod", "k", g, std::optional<std::string>("work"), kNow);
  EXPECT_EQ(*s.profile("prod")->core_grants.at("k").find("cli_session"), json::Value("work"));
  store_grant(s, "prod", "k", g, std::nullopt, kNow);
  // With no session the member is written as an explicit null rather than removed, so find still
  // returns a value.
  EXPECT_TRUE(s.profile("prod")->core_grants.at("k").find("cli_session")->is_null());
  // The expired grant in "other" stays, so pruning only looks at the profile being stored into.
  EXPECT_TRUE(s.profile("other")->core_grants.contains("old"));
  EXPECT_EQ(s.profile("prod")->base_url, kDefaultBaseUrl);

  // A null-stamped grant survives the closing of any session.
  remove_session_grants(s, "prod", "work");
  EXPECT_TRUE(s.profile("prod")->core_grants.contains("k"));
}

// A grant whose claims name an actor (JSON text) on branch B, with the given versions and
// extra members of the claims' target.
json::Value admission(std::string_view actor, std::string_view branch, std::string_view versions,
                      std::string_view target_extra = "") {
  // The actor is JSON text, so a test can pass a non-string actor such as 1. For example,
  // admission("\"A\"", "B", "") gives {"expires_at": 1700000600, "claims": {"actor_id": "A",
  // "target": {"identity": {"branch_id": "B"}}}}. The comma before the versions is only added when
  // versions is not empty.
  return parse_json(R"({"expires_at": 1700000600, "claims": {"actor_id": )" + std::string(actor) +
            R"(, "target": {"identity": {"branch_id": ")" + std::string(branch) + "\"}" +
            std::string(target_extra) + "}" + (versions.empty() ? "" : ", ") +
            std::string(versions) + "}}");
}

TEST(GrantStore, ContradictedAdmissionsOfTheSameActorAndBranchAreDropped) {
  const char* versions = R"("permission_version": 1, "token_version": 1, "policy_revision": 0)";
  const json::Value newer = admission(R"("A")", "B", versions);
  struct Case {
    const char* what;
    json::Value older;
    bool contradicted;
  };
  // An older grant is contradicted when its claims name the same text actor and the same branch
  // but its target or versions differ, including a version present on only one side. Another
  // actor, another branch, a non-text actor or no claims at all never contradict; store_grant
  // drops only contradicted entries.
  const Case cases[] = {
      {"identical claims", admission(R"("A")", "B", versions), false},
      {"permission changed",
       admission(R"("A")", "B", R"("permission_version": 2, "token_version": 1, "policy_revision": 0)"),
       true},
      {"policy changed",
       admission(R"("A")", "B", R"("permission_version": 1, "token_version": 1, "policy_revision": 5)"),
       true},
      {"target changed", admission(R"("A")", "B", versions, R"(, "x": 1)"), true},
      {"a version on one side only",
       admission(R"("A")", "B", R"("permission_version": 1, "token_version": 1)"), true},
      {"other actor", admission(R"("Z")", "B", R"("permission_version": 9)"), false},
      {"other branch", admission(R"("A")", "C", R"("permission_version": 9)"), false},
      {"actor not text", admission("1", "B", R"("permission_version": 9)"), false},
      {"no claims", parse_json(R"({"expires_at": 1700000600})"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contradicted_admission(c.older, newer), c.contradicted) << c.what;
    StateFile s;
    s.profile_mut("prod").core_grants["old"] = c.older;
    store_grant(s, "prod", "new", newer, std::nullopt, kNow);
    EXPECT_EQ(s.profile("prod")->core_grants.contains("old"), !c.contradicted) << c.what;
  }
  // A newer grant whose claims lack actor and target contradicts nothing.
  EXPECT_FALSE(contradicted_admission(newer, parse_json(R"({"claims": {}})")));
}

// ----- profiles kept as text until looked at -----

// What the tree road writes: every record built at once, the whole state as one value.
std::string written_by_tree(std::string_view text) {
  // The reference text: every record is built by the whole-tree reader and the whole state is
  // pretty-written. An empty string follows a failed read, which is already recorded.
  auto whole = parse_state_whole(text);
  EXPECT_TRUE(whole.has_value()) << text;
  return whole ? json::write_pretty(whole->to_json()) : std::string();
}

// Builds count profiles named from p<count> down to p1. Each has its credential members and grant
// keys out of the written order and a non-object grant "a". For example, 2 gives "p2" before "p1".
std::string many_profiles(int count) {
  std::string text = R"({"version": 2, "profiles": {)";
  for (int i = count; i > 0; --i) {  // out of name order on purpose
    if (i != count) text += ",";
    text += "\"p" + std::to_string(i) + R"(": {"base_url": "https://h)" + std::to_string(i) +
            R"(", "credential": {"stored_at": "s", "token_type": "bearer", "token": "t)" +
            std::to_string(i) + R"("}, "core_grants": {"b": {"expires_at": )" + std::to_string(i) +
            R"(}, "a": [1, {}]}})";
  }
  return text + "}}";
}

// Texts both readers must accept and that differ from the written form: no profiles member,
// version 0 and the 32-bit maximum, loose white space and reordered root members, unknown members,
// and number forms such as 1.50, -0, 1E+5 and a 30-digit integer. Also escapes of several kinds in
// names and values, raw UTF-8, tabs and CR LF, nested empty arrays, and 40 profiles.
const std::string kOddStates[] = {
    R"({"version": 1})",
    R"({"version": 0, "profiles": {}})",
    R"( {"profiles" : {"p": {}} , "version" : 4294967295 } )",
    R"({"version": 1, "extra": {"k": [1, 2, {"x": null}]}, "more": "x",
        "profiles": {"dev": {"mystery": {"a": 1}, "base_url": "b", "credential": null,
          "core_grants": {"z": {"expires_at": 1.50, "n": -0, "e": 1E+5, "big": 123456789012345678901234567890},
                          "a": {"cli_session": null, "claims": {"y": [], "x": {}}}, "m": "text"}},
        "lab": {"credential": {"token": "t", "token_type": "bearer", "stored_at": "s", "label": null,
                               "credential_id": null, "principal_id": "pr", "note": [1],
                               "last_validated_at": "v"}, "core_grants": {}}}})",
    R"({"version": 1, "profiles": {"p\u0072od": {"base_url": "a\/b \u00e9 \ud83d\ude00 \u0001 \" \\ \t"},
        "\u00e9\n": {"core_grants": {"k\u0000": {"s": "x\u001fy"}}}, "b": {"base_url": "caf\u00e9"}}})",
    "{\"version\":1,\"profiles\":{\"\xC3\xA9t\xC3\xA9\":{\"base_url\":\"\xE2\x82\xAC\"}}}",
    "{\n\t\"version\":\r\n1,\"profiles\":{\"a\":{\"core_grants\":{\"k\":[[[[]]]]}}}}",
    many_profiles(40),
};

TEST(StateLightProfiles, ReadingAgreesWithTheTreeReaderOnEveryText) {
  std::vector<std::string> texts(std::begin(kOddStates), std::end(kOddStates));
  // Texts near the edge of the grammar: trailing commas, duplicates that only appear once escapes
  // are decoded, duplicates inside unknown members, misspelled literals, leading zeros, -0 and
  // exponent versions, and text after the root. Also invalid UTF-8, missing commas and colons, a
  // truncated document, and two deep grant values one nesting level apart.
  const std::string more[] = {
      R"({"version": 1,})",
      R"({"version": 1, "profiles": {"p": {},}})",
      R"({"version": 1, "profiles": {"p": {"base_url": "a",}}})",
      R"({"version": 1, "profiles": {"prod": {}, "p\u0072od": {}}})",
      R"({"version": 1, "versio\u006e": 1})",
      R"({"version": 1, "x": 1, "x": 2})",
      R"({"version": 1, "profiles": {"p": {"x": 1, "y": 2, "x": 3}}})",
      R"({"version": 1, "profiles": {"p": {"credential": {"token": "t", "token_type": "b",
          "stored_at": "s", "n": 1, "n": 2}}}})",
      R"({"version": 1, "profiles": {"p": {"core_grants": {"k": {"a": {"b": 1, "b": 2}}}}}})",
      R"({"version": 1, "profiles": {"p": {"credential": nul}}})",
      R"({"version": 1, "profiles": {"p": {"credential": {"token": "t", "token_type": "b",
          "stored_at": "s", "label": nul}}}})",
      R"({"version": 01})",
      R"({"version": -0})",
      R"({"version": 1e2})",
      R"({"version": 1} )",
      R"({"version": 1}])",
      R"({"version": 1, "profiles": {"p": {"core_grants": {}}}})",
      "{\"version\": 1, \"profiles\": {\"p\": {\"base_url\": \"\xC3\"}}}",
      "{\"version\": 1, \"profiles\": {\"\xFF\": {}}}",
      R"({"version": 1, "profiles": {"p": {"base_url": "x"}} "extra": 1})",
      R"({"version": 1, "profiles": {"p": {"base_url" "x"}}})",
      R"({"version": 1 "profiles": {}})",
      R"({"version": 1, "profiles": {"p": {"base_url": "x"})",
      R"({"version": 1, "profiles": {"p": {"core_grants": {"k": )" + std::string(124, '[') +
          std::string(124, ']') + "}}}}",
      R"({"version": 1, "profiles": {"p": {"core_grants": {"k": )" + std::string(125, '[') +
          std::string(125, ']') + "}}}}",
  };
  texts.insert(texts.end(), std::begin(more), std::end(more));
  // Every document of the conformance suite, in each place whose rules differ.
  const auto suite = std::filesystem::path(VELMORA_TESTDATA) / "JSONTestSuite" / "test_parsing";
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream doc;
    doc << in.rdbuf();
    // Each suite document goes into six places whose rules differ: an unknown root member, the
    // version, a grant value kept as any JSON, base_url as a string, the credential object, and
    // the whole root.
    for (const char* place : {R"({"version": 1, "x": @})", R"({"version": @})",
                              R"({"version": 1, "profiles": {"p": {"core_grants": {"k": @}}}})",
                              R"({"version": 1, "profiles": {"p": {"base_url": @}}})",
                              R"({"version": 1, "profiles": {"p": {"credential": @}}})", "@"}) {
      std::string text = place;
      // Only the first '@' is replaced. Each place holds exactly one, and the document, which may
      // itself contain '@', is inserted after the search.
      text.replace(text.find('@'), 1, doc.str());
      texts.push_back(std::move(text));
    }
  }
  int accepted = 0;
  for (const auto& text : texts) {
    auto light = parse_state(text);
    auto whole = parse_state_whole(text);
    // Both readers must take the same decision on every text; the first disagreement ends the
    // test.
    ASSERT_EQ(light.has_value(), whole.has_value()) << text;
    if (!light) {
      // Refusals must agree down to the exact message, position included.
      EXPECT_EQ(light.error(), whole.error()) << text;
      continue;
    }
    ++accepted;
    EXPECT_EQ(light->version, whole->version) << text;
    EXPECT_EQ(light->profiles.size(), whole->profiles.size()) << text;
  }
  // Guards against a run in which almost every text was refused, so that agreement would prove
  // little.
  EXPECT_GT(accepted, 20);
}

TEST(StateLightProfiles, RewriteWritesWhatTheTreeRoadWrites) {
  // Light reading followed by writing must give the tree road's text, and that text must read and
  // write back to itself unchanged.
  for (const auto& text : kOddStates) {
    const std::string expected = written_by_tree(text);
    auto light = parse_state(text);
    ASSERT_TRUE(light.has_value()) << text;
    EXPECT_EQ(encode_state(*light), expected) << text;
    // The text written reads back to itself.
    EXPECT_EQ(encode_state(*parse_state(expected)), expected) << text;
  }
}

// A profile whose text is already what the writer makes of it is copied; a text that differs
// in any way the writer would change is rewritten. Either way the file is the tree road's.
TEST(StateLightProfiles, TextsNearTheWrittenFormAreRewrittenExactly) {
  // Reference text in the writer's own form, with escapes, nested grants and two profiles. Each
  // case below makes one edit to it, and the light reader must then write exactly what the tree
  // road writes for the edited text.
  const std::string written = written_by_tree(R"({"version": 1, "profiles": {
      "a": {"base_url": "https://h/x?q=\u00e9&t=\t\u001f\"\\",
            "credential": {"token": "t", "credential_id": "c", "principal_id": "p", "label": "l",
                           "token_type": "bearer", "stored_at": "s", "last_validated_at": "v"},
            "core_grants": {"k\"q": {"expires_at": 1.50, "n": [1, [], {}, {"z": null, "y": true}]},
                            "k": {"cli_session": "w", "e": -1E+5}}},
      "b": {"base_url": "u", "credential": {"token": "t", "token_type": "b", "stored_at": "s"}}}})");
  struct Case {
    const char* what;
    std::string from;
    std::string to;
  };
  const Case cases[] = {
      {"as written", "", ""},
      {"upper-case escape", R"(\u001f)", R"(\u001F)"},
      {"escaped slash", "https://h/x", R"(https:\/\/h\/x)"},
      {"escaped letter", "\xC3\xA9", R"(\u00e9)"},
      {"long escape of a tab", R"(\t)", R"(\u0009)"},
      {"escaped quote in a key", R"("k\"q")", R"("k\u0022q")"},
      {"keys out of order", R"("k\"q": {)", R"("k\"q": {"zz": 0, )"},
      {"null label", R"("token_type": "b")", R"("label": null, "token_type": "b")"},
      {"unknown member", R"("base_url": "u")", R"("base_url": "u", "x": 1)"},
      {"empty grant cache", R"("base_url": "u")", R"("base_url": "u", "core_grants": {})"},
      {"null credential", R"("profiles": {)", R"("profiles": {"c": {"base_url": "u", "credential": null},)"},
      {"no base_url", R"("base_url": "u",)", ""},
      {"no space after a colon", R"("token": "t")", R"("token":"t")"},
      {"one space less", "\n      \"base_url\"", "\n     \"base_url\""},
      {"space before a line break", "\"stored_at\": \"s\"\n", "\"stored_at\": \"s\" \n"},
      {"members swapped", "\"token\": \"t\",\n        \"token_type\": \"b\"", R"("token_type": "b", "token": "t")"},
      {"compact array", "[\n            1,", "[1,"},
      {"empty array over lines", "[]", "[\n              \n            ]"},
      {"empty object over lines", "{},", "{\n              \n            },"},
      {"delete escaped", R"("k": {)", R"("k": {"d": "\u007f", )"},
  };
  for (const auto& c : cases) {
    std::string text = written;
    // An empty from leaves the reference text unchanged ("as written").
    if (!c.from.empty()) {
      const auto at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.what;
      // Only the first occurrence is edited, so each case changes one spot.
      text.replace(at, c.from.size(), c.to);
    }
    // Some edits, such as removing base_url with its comma, may leave invalid JSON; those cases
    // are skipped.
    if (!parse_state_whole(text)) continue;  // an edit that broke the document tells nothing
    auto light = parse_state(text);
    ASSERT_TRUE(light.has_value()) << c.what;
    EXPECT_EQ(encode_state(*light), written_by_tree(text)) << c.what;
  }
}

TEST(StateLightProfiles, OnlyTheProfilesLookedAtGetARecord) {
  const std::string text = many_profiles(5);
  // Reading builds no record; every profile starts with a null record.
  StateFile s = parsed(text);
  for (const auto& [name, stored] : s.profiles) EXPECT_EQ(stored.record, nullptr) << name;

  // Looking at p2 builds its record; looking up a name that does not exist builds nothing.
  EXPECT_EQ(s.profile("p2")->credential->token.expose(), "t2");
  EXPECT_EQ(s.profile("nope"), nullptr);
  // Changing p4 and creating "new" also build records.
  store_grant(s, "p4", "c", grant_expiring_at(kNow + 600), "work", kNow);
  save_base_url(s, "new", "https://new");
  // Exactly three profiles now have records: p2 read, p4 changed and "new" created.
  for (const auto& [name, stored] : s.profiles)
    EXPECT_EQ(stored.record != nullptr, name == "p2" || name == "p4" || name == "new") << name;

  // A copy is a state of its own; both write what the tree road writes after the same changes.
  StateFile copy = s;
  // The change goes only to the copy; s must still encode as before.
  save_base_url(copy, "p1", "https://changed");
  auto tree = parse_state_whole(text);
  ASSERT_TRUE(tree.has_value());
  // The same changes on a whole-tree state give the text s must match; the lookup of p2 changed
  // nothing and is not repeated.
  store_grant(*tree, "p4", "c", grant_expiring_at(kNow + 600), "work", kNow);
  save_base_url(*tree, "new", "https://new");
  EXPECT_EQ(encode_state(s), json::write_pretty(tree->to_json()));
  save_base_url(*tree, "p1", "https://changed");
  // Only after the copy's extra change is applied to the tree does its text match the copy, so the
  // copy and s did not share a record.
  EXPECT_EQ(encode_state(copy), json::write_pretty(tree->to_json()));
}

}  // namespace
}  // namespace velmora::state::state_test
