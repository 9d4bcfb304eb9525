// The state file in the form this program writes it: read in one lean pass, and rewritten by
// copying the text around the profiles that changed. Either way the file written must be,
// byte for byte, what encoding every record again writes.
#include "core/state_form.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/state.hpp"
#include "support/json_text.hpp"

namespace velmora::state {
namespace state_form_test {

using testing::parse_json;

constexpr std::int64_t kNow = 1'700'000'000;

// Profile names, base URLs and credential texts that the writer escapes in every way it can,
// and names that sort next to each other.
const std::string kNames[] = {"prod", "a", "p\"q", "p\\q", "tab\tname", "\xC3\xA9t\xC3\xA9",
                              "del\x7f", "zz/.:=@_+-", "prod2", "ctl\x01"};
const std::string kTexts[] = {"https://h.example", "", "a\"b\\c\n\r\t\b\f\x01\x1f\x7f/",
                              "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "tok-0123456789abcdef0123456789"};

json::Value grants_of(int shape) {
  switch (shape % 4) {
    case 0: return json::Value(json::Object{});
    case 1: return parse_json(R"({"k": {"expires_at": 5, "cli_session": null}})");
    case 2:
      return parse_json(R"({"k\"q": {"expires_at": 1.50, "n": [1, [], {}, {"z": null, "y": true}]},
                             "k": {"cli_session": "w", "e": -1E+5, "s": "\u0000\u001f\u00e9"}})");
    default: return parse_json(R"({"b": {"deep": [[[{"x": -0}]]], "t": false}, "a": []})");
  }
}

// A profile of one of many shapes: every optional credential member present or not, the
// grant cache empty or not, texts with and without escapes.
ProfileState profile_of(int shape) {
  ProfileState p;
  p.base_url = kTexts[shape % 5];
  if ((shape / 5) % 3 != 0) {
    CredentialState c;
    c.token = secret::Secret(kTexts[(shape + 4) % 5]);
    const int members = shape / 15;
    if (members & 1) c.credential_id = kTexts[(shape + 1) % 5];
    if (members & 2) c.principal_id = "pr";
    if (members & 4) c.label = kTexts[(shape + 2) % 5];
    if (members & 8) c.last_validated_at = "2024-01-02T00:00:00Z";
    c.token_type = (shape / 5) % 3 == 1 ? "bearer" : kTexts[(shape + 3) % 5];
    c.stored_at = "2024-01-01T00:00:00Z";
    p.credential = std::move(c);
  }
  p.core_grants = grants_of(shape / 7).as_object();
  return p;
}

// States built in code, written by the writer: the written form itself, in many shapes.
std::vector<std::string> written_texts() {
  std::vector<std::string> texts;
  texts.push_back(encode_state(StateFile{}));
  for (int start = 0; start < 240; start += 7) {
    StateFile s;
    s.version = static_cast<std::uint32_t>(start % 3 == 0 ? 0 : start % 3 == 1 ? 1 : 4294967295u);
    const int count = 1 + start % 5;
    for (int i = 0; i < count; ++i)
      s.profile_mut(kNames[(start + 3 * i) % std::size(kNames)]) = profile_of(start + i);
    texts.push_back(encode_state(s));
  }
  return texts;
}

// The changes the commands make, each on one profile.
const std::vector<std::pair<const char*, std::function<void(StateFile&, const std::string&)>>>
    kChanges = {
        {"looked at only", [](StateFile& s, const std::string& p) { (void)s.profile_mut(p); }},
        {"base URL", [](StateFile& s, const std::string& p) { save_base_url(s, p, "https://n\"ew"); }},
        {"check stamp",
         [](StateFile& s, const std::string& p) {
           const ProfileState& now = s.profile_mut(p);
           const std::string token(now.credential ? now.credential->token.expose() : "");
           stamp_check(s, p, token, "2025-05-05T05:05:05Z");
         }},
        {"credential stored",
         [](StateFile& s, const std::string& p) {
           store_credential(s, p, {"tk", "cid", "pid", std::nullopt, "bearer"}, "2025-01-01T00:00:00Z");
         }},
        {"credential cleared", [](StateFile& s, const std::string& p) { clear_credential(s, p); }},
        {"profile dropped", [](StateFile& s, const std::string& p) { s.profiles.erase(p); }},
        {"grant stored",
         [](StateFile& s, const std::string& p) {
           store_grant(s, p, "g", parse_json(R"({"expires_at": 1700000600, "v": [1.0]})"), "work", kNow);
         }},
};

void expect_spliced_as_encoded(const std::string& text, const std::string& what) {
  auto tree = parse_state_whole(text);
  ASSERT_TRUE(tree.has_value()) << what;
  std::vector<std::string> names;
  for (const auto& [name, stored] : tree->profiles) names.push_back(name);
  // Every profile of the file, and new ones before, among and after them.
  names.insert(names.end(), {"", "prod1", "~"});
  for (const auto& name : names) {
    for (const auto& [change, apply] : kChanges) {
      auto light = parse_state(text);
      auto whole = parse_state_whole(text);
      ASSERT_TRUE(light && whole) << what;
      apply(*light, name);
      apply(*whole, name);
      ASSERT_EQ(encode_state(*light), json::write_pretty(whole->to_json()))
          << what << "\nprofile " << name << ", change: " << change;
    }
  }
  // Two profiles changed, one apart from the other.
  if (names.size() > 4) {
    auto light = parse_state(text);
    auto whole = parse_state_whole(text);
    for (StateFile* s : {&*light, &*whole}) {
      save_base_url(*s, names.front(), "https://first");
      clear_credential(*s, names[names.size() - 4]);
    }
    EXPECT_EQ(encode_state(*light), json::write_pretty(whole->to_json())) << what;
  }
}

TEST(StateWrittenForm, WhatTheWriterWritesIsReadInOnePassAsTheTreeReaderReadsIt) {
  for (const auto& text : written_texts()) {
    StateFile fast;
    ASSERT_TRUE(form::read_written(text, fast)) << text;
    auto whole = parse_state_whole(text);
    ASSERT_TRUE(whole.has_value()) << text;
    EXPECT_EQ(fast.version, whole->version) << text;
    ASSERT_EQ(fast.profiles.size(), whole->profiles.size()) << text;
    auto light = parse_state(text);
    ASSERT_TRUE(light.has_value()) << text;
    for (const auto& [name, stored] : whole->profiles) {
      ASSERT_TRUE(fast.profiles.contains(name)) << name;
      EXPECT_EQ(light->profile(name)->to_json(), stored.record->to_json()) << name;
    }
    EXPECT_EQ(encode_state(*light), text);
  }
}

TEST(StateWrittenForm, ARewriteOfAnyProfileWritesWhatEncodingEverythingWrites) {
  for (const auto& text : written_texts()) expect_spliced_as_encoded(text, text);
  // Texts not in the written form take the general road, and end the same.
  const std::string hand_edited[] = {
      R"({"version": 1, "profiles": {"b": {"base_url": "u"}, "a": {}}})",
      R"({"profiles": {"prod": {"base_url": "u", "core_grants": {}}}, "version": 1})",
      "{\n  \"version\": 1,\n  \"profiles\": {\n    \"prod\": {\n      \"base_url\": \"u\"\n    }\n  }\n}\n",
      "{\n  \"version\": 01,\n  \"profiles\": {}\n}",
  };
  for (const auto& text : hand_edited) {
    StateFile fast;
    EXPECT_FALSE(form::read_written(text, fast)) << text;
    if (parse_state_whole(text)) expect_spliced_as_encoded(text, text);
  }
}

// Every document of the conformance suite that the reader takes, as a grant and, when it is
// text, as a base URL: written, read in one pass, and rewritten around another profile.
TEST(StateWrittenForm, ConformanceDocumentsInsideAProfileRewriteExactly) {
  const auto suite = std::filesystem::path(VELMORA_TESTDATA) / "JSONTestSuite" / "test_parsing";
  json::ParseOptions options;
  options.reject_duplicate_members = true;
  int used = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream doc;
    doc << in.rdbuf();
    auto value = json::parse(doc.str(), options);
    if (!value) continue;
    StateFile s;
    s.profile_mut("a").base_url = "https://a";
    ProfileState& p = s.profile_mut("m");
    p.core_grants["k"] = *value;
    if (value->is_string()) p.base_url = value->as_string();
    s.profile_mut("z").credential = profile_of(20).credential;
    const std::string text = encode_state(s);
    StateFile fast;
    ASSERT_TRUE(form::read_written(text, fast)) << entry.path();
    expect_spliced_as_encoded(text, entry.path().string());
    ++used;
  }
  EXPECT_GT(used, 100);
}

// The one-pass reader takes a text only when it is exactly the writer's: no change of any byte
// of a written file is ever taken unless encoding what it holds gives that very text back.
TEST(StateWrittenForm, NoEditOfAWrittenFileIsTakenForTheWrittenFormUnlessItIsOne) {
  StateFile s;
  s.profile_mut("a\"") = profile_of(2 + 15 * 15);
  s.profile_mut("b") = profile_of(5 + 7 * 2);
  s.profile_mut("c").base_url = "\xC3\xA9";
  const std::string text = encode_state(s);
  const std::string bytes[] = {" ", "\n", "\"", "\\", ",", "}", "{", "0", "9", "a", "u", "\x01",
                               "\x7f", "\x80", "\xC3", "", "\\u0000", "\":"};
  int taken = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const auto& with : bytes) {
      for (bool insert : {false, true}) {
        std::string edited = text;
        if (insert) {
          edited.insert(at, with);
        } else {
          edited.replace(at, 1, with);
        }
        StateFile fast;
        if (!form::read_written(edited, fast)) continue;
        ++taken;
        auto whole = parse_state_whole(edited);
        ASSERT_TRUE(whole.has_value()) << edited;
        ASSERT_EQ(json::write_pretty(whole->to_json()), edited);
        ASSERT_EQ(fast.profiles.size(), whole->profiles.size()) << edited;
      }
    }
  }
  // Some edits stay in the written form (a letter for a letter inside a text).
  EXPECT_GT(taken, 50);
}

}  // namespace state_form_test
}  // namespace velmora::state
