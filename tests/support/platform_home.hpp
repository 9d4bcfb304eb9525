#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/state.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"

// A temporary home whose invocations talk to a fake platform, with the checks that sign-in
// and session tests share: no secret in any document, notice or error, and a look at the
// state file.
namespace velmora::testing {

class PlatformHome : public ::testing::Test {
 protected:
  FakePlatform platform;
  Home home;
  // Texts that must never reach standard output or standard error.
  std::vector<std::string> secrets{"tok-secret"};

  // `velmora --base-url <fake platform> <words...>`.
  testing::Run run(std::vector<std::string> words) {
    words.insert(words.begin(), {"--base-url", platform.base_url()});
    testing::Run r = home.run(std::move(words));
    for (const auto& secret : secrets) {
      EXPECT_EQ(r.text.find(secret), std::string::npos) << "secret in the output: " << r.text;
      for (const auto& line : home.sys.notices)
        EXPECT_EQ(line.find(secret), std::string::npos) << "secret in a notice: " << line;
    }
    return r;
  }

  // A stored bearer credential for the profile, at the fake platform's address.
  void sign_in(const std::string& profile = "prod", const std::string& token = "tok-secret") {
    home.store_credential(profile, platform.base_url(), token);
  }

  state::StateFile state() {
    auto parsed = state::parse_state(home.state_text());
    EXPECT_TRUE(parsed.has_value());
    return parsed ? std::move(*parsed) : state::StateFile{};
  }

  // Cached Core grants of a profile, each bound to a session name (or to none).
  void seed_grants(const std::string& profile,
                   std::initializer_list<std::pair<std::string, std::optional<std::string>>> grants) {
    auto store = state::StateStore::load(home.sys, std::nullopt);
    ASSERT_TRUE(store.has_value());
    auto ok = store->update([&](state::StateFile& file) {
      for (const auto& [key, session] : grants) {
        file.profile_mut(profile).core_grants[key] = json::Object{
            {"cli_session", session ? json::Value(*session) : json::Value()}};
      }
    });
    ASSERT_TRUE(ok.has_value());
  }

  std::vector<std::string> grant_keys(const std::string& profile = "prod") {
    std::vector<std::string> keys;
    auto file = state();
    if (const auto* p = file.profile(profile))
      for (const auto& [key, grant] : p->core_grants) keys.push_back(key);
    return keys;
  }
};

}  // namespace velmora::testing
