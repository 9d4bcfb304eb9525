#pragma once

#include <expected>
#include <string>
#include <string_view>

// The domain-to-ASCII step of a web URL's host: UTS #46 processing by libidn2 (non-transitional,
// without the STD3 rules), which libcurl already brings along. libidn2 is loaded on first use,
// and only for a host that needs it: one with non-ASCII text or an "xn--" label.
namespace velmora::idna {

// `domain` is the percent-decoded host, valid UTF-8. The result is lower-case ASCII; the error
// is a short description of what is wrong.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace velmora::idna
