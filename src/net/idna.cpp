#include "net/idna.hpp"

#include <idn2.h>

#include <algorithm>

#include "core/ascii.hpp"
#include "core/dynlib.hpp"

namespace velmora::idna {

namespace {

struct Api {
  decltype(&::idn2_to_ascii_8z) to_ascii = nullptr;
  decltype(&::idn2_free) free = nullptr;
};

std::expected<const Api*, std::string> load_api() {
  static const std::expected<const Api*, std::string> cached = []() -> std::expected<const Api*, std::string> {
    auto lib = dynlib::open("idn", {"libidn2.so.0"});
    if (!lib) return std::unexpected("international host names need libidn2, which could not be loaded");
    static Api api;
    api.to_ascii = (*lib)->function<decltype(api.to_ascii)>("idn2_to_ascii_8z");
    api.free = (*lib)->function<decltype(api.free)>("idn2_free");
    if (!api.to_ascii || !api.free) return std::unexpected("libidn2 lacks idn2_to_ascii_8z");
    return &api;
  }();
  return cached;
}

// Plain ASCII whose labels are not punycode needs no processing beyond lower case.
bool needs_processing(std::string_view domain) {
  if (std::any_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return true;
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = std::min(domain.find('.', start), domain.size());
    std::string_view label = domain.substr(start, end - start);
    if (label.size() >= 4 && ascii::lower(label[0]) == 'x' && ascii::lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-')
      return true;
    start = end + 1;
  }
  return false;
}

// The four deviations of UTS #46, which transitional processing maps away: U+00DF sharp s,
// U+03C2 final sigma, U+200C zero width non-joiner and U+200D zero width joiner.
bool has_deviation(std::string_view domain) {
  for (std::string_view deviation : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"})
    if (domain.find(deviation) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (!needs_processing(domain)) {
    out.reserve(domain.size());
    for (char c : domain) out.push_back(ascii::lower(c));
    return out;
  }
  auto api = load_api();
  if (!api) return std::unexpected(api.error());
  if (domain.find('\0') != std::string_view::npos) return std::unexpected("invalid host");
  std::string input(domain);
  char* ascii = nullptr;
  int rc = (*api)->to_ascii(input.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc == IDN2_DISALLOWED && !has_deviation(input)) {
    // Besides UTS #46, libidn2's non-transitional processing applies IDNA2008's list of
    // disallowed code points, which refuses symbols that UTS #46 keeps (U+2603 is
    // "xn--n3h"). Its transitional processing checks validity by UTS #46 alone, and maps
    // a domain exactly as the non-transitional one does unless a deviation is in it.
    (*api)->free(ascii);
    ascii = nullptr;
    rc = (*api)->to_ascii(input.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
  }
  if (rc != IDN2_OK) {
    (*api)->free(ascii);
    return std::unexpected("invalid international host name");
  }
  out = ascii;
  (*api)->free(ascii);
  if (out.empty()) return std::unexpected("empty host");
  return out;
}

}  // namespace velmora::idna
