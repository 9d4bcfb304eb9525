#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "net/url.hpp"

// A namespace that the session's instance publishes, fetched once per invocation when
// "--namespace" selects it: the branch identity its routes serve, the requests it allows and
// the evidence that identifies the publication. Core admissions and interactions follow it.
namespace velmora::namespace_connection {

// The identity of one branch incarnation: four canonical UUID texts.
struct Identity {
  std::string instance_id;
  std::string branch_id;
  std::string lineage_id;
  std::string incarnation_id;

  // An object with the four string members (others ignored) or an array of four strings in
  // this order; every text must already be a canonical, non-nil UUID. Otherwise none.
  static std::optional<Identity> decode(const json::Value& value);
  // {"instance_id", "branch_id", "lineage_id", "incarnation_id"}, in this order.
  json::Value to_json() const;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// One request a published route allows.
struct Route {
  std::string method;
  url::Url url;                           // the route's URL template
  std::optional<json::Value> capability;  // the exact operation it is limited to
  bool platform_identity_proof = false;
};

struct Connection {
  Identity identity;
  std::vector<Route> routes;
  json::Value evidence;  // mixed into the key of cached admission grants

  // Checks a published descriptor against the selection and the resolved session.
  static Result<Connection> parse(const json::Value& descriptor,
                                  const runtime::NamespaceSelection& selection,
                                  std::string_view session_instance_id,
                                  std::string_view session_branch_id, std::string_view base_path,
                                  std::string_view expected_group_version);

  // A Core credential must name exactly the published identity ("namespace_target_mismatch").
  Result<void> validate_identity(const std::optional<Identity>& identity) const;
  // The URL of the published platform identity-proof route for the admission path.
  Result<url::Url> admission_destination(std::string_view admission_path) const;
  // The published URL of one Core interaction request.
  Result<url::Url> destination(const std::optional<Identity>& identity, std::string_view method,
                               const url::Url& request_url, const json::Value& body) const;

  // The URLs of every published route (the origins Core requests may go to).
  std::vector<url::Url> route_urls() const;
};

// Fetches and checks the selected namespace's descriptor, once per invocation, and keeps the
// connection in the runtime. Without a selection it does nothing.
Result<void> prepare(runtime::Runtime& rt);

// "namespace_descriptor_invalid" (502, kind 5).
CliError invalid_descriptor();

}  // namespace velmora::namespace_connection
