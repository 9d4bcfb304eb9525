#include "net/idna.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::idna::idna_test {
namespace {

TEST(Idna, MapsByUts46NonTransitionally) {
  const std::pair<std::string, std::string> cases[] = {
      {"Api.Example.COM", "api.example.com"},                 // plain ASCII: lower case only
      {"-x-.a--b.com", "-x-.a--b.com"},                        // hyphens are not checked
      {"fa\xC3\x9F.ExAmPlE", "xn--fa-hia.example"},            // a deviation is kept, not mapped to "ss"
      {"\xE2\x98\x83", "xn--n3h"},                             // a symbol IDNA2008 refuses
      {"XN--n3h.com", "xn--n3h.com"},
      {"B\xC3\xBC" "cher.example.", "xn--bcher-kva.example."},
      {"a\xC2\xAD" "b", "ab"},                                 // mapped to nothing
      {"\xEF\xBC\xA1\xE3\x80\x82" "b", "a.b"},                 // full-width letter and ideographic stop
  };
  for (const auto& [domain, ascii] : cases) {
    auto r = domain_to_ascii(domain);
    ASSERT_TRUE(r.has_value()) << domain << ": " << r.error();
    EXPECT_EQ(*r, ascii) << domain;
  }
}

TEST(Idna, RefusesWhatUts46Refuses) {
  for (std::string domain : {"xn--", "a.b.c.xn--pokxncvks", "\xC2\xAD", "\xEF\xBF\xBD", "a\xE2\x80\x8D" "b",
                             "\xD8\xA7" "a", "\xEF\xBF\xBF" "y"}) {
    EXPECT_FALSE(domain_to_ascii(domain).has_value()) << domain;
  }
}

}  // namespace
}  // namespace velmora::idna::idna_test
