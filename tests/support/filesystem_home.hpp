#pragma once

#include <string>

#include "support/platform_home.hpp"
#include "support/words.hpp"

// What the end-to-end tests of `filesystem` share: a home signed in at the fake platform whose
// invocations name one scope (org "acme", project "apps", instance "dev") by its options.
namespace velmora::testing {

class FilesystemHome : public PlatformHome {
 protected:
  void SetUp() override { sign_in(); }

  // `velmora filesystem --org acme --project apps --instance dev <words...>`.
  testing::Run fs(const Words& words) {
    Words line = {"filesystem", "--org", "acme", "--project", "apps", "--instance", "dev"};
    line.insert(line.end(), words.begin(), words.end());
    return run(line);
  }
};

}  // namespace velmora::testing
