// The published namespace descriptor: any JSON is refused with the descriptor's own errors or
// gives a connection whose routes then answer the destination questions without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "net/namespace_connection.hpp"
#include "net/url.hpp"

using namespace velmora;

namespace {
// Fixed instance, branch and base path handed to Connection::parse; the admission destination
// below is built from the same base path, so changing it here moves both.
constexpr const char* kInstance = "11111111-1111-4111-8111-111111111111";
constexpr const char* kBranch = "22222222-2222-4222-8222-222222222222";
constexpr const char* kBasePath = "/api/orgs/o/projects/p/instances/i/branches/b/";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = fuzz_input::json_of(fuzz_input::text(data, size));
  if (!doc) return 0;
  // The selection lists one namespace URL, and the request URL below uses that same host.
  const namespace_connection::Selection selection{"55555555-5555-4555-8555-555555555555",
                                                  {"https://ns.velmora.invalid"}, {}};
  auto connection = namespace_connection::Connection::parse(*doc, selection, kInstance, kBranch,
                                                            kBasePath, "1.0.0");
  // A refusal must carry one of the descriptor's two codes; any other code aborts the run so the
  // fuzzer reports it.
  if (!connection) {
    const std::string& code = connection.error().code;
    if (code != "namespace_descriptor_invalid" && code != "namespace_route_unpublished") std::abort();
    return 0;
  }
  (void)connection->route_urls();
  (void)connection->admission_destination(std::string(kBasePath) + "core/interaction");
  // The request path ends in kBranch, the branch given to parse; if url::parse refuses this text,
  // destination is not exercised.
  auto request = url::parse(std::string("https://ns.velmora.invalid/v1/interaction/") + kBranch + "/exec");
  if (request) {
    (void)connection->destination(connection->identity, "POST", *request,
                                  json::Value(json::Object{{"identity", json::Value::object()}}));
  }
  (void)json::write_compact(connection->evidence);
  return 0;
}
