/*
 * Reads a published namespace connection descriptor into a Connection that decides which Core
 * requests may go where. prepare fetches the descriptor for the selected space or instance and
 * hands it to Connection::parse, which checks the top-level fields, finds the selected namespace
 * record, reads its addresses into a map by id and feeds each route record through a RouteReader.
 * The reader collects the session branch's identity, the accepted route ids and one Route per
 * request. Later, destination and admission_destination each look for exactly one matching route;
 * zero matches is "namespace_route_unpublished" and two or more is "namespace_route_ambiguous".
 */
#include "net/namespace_connection.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/ascii.hpp"
#include "net/cli_session.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::namespace_connection {

namespace {

constexpr std::string_view kPlatformIdentityGroup = "velmora.platform.identity";
constexpr std::string_view kFederationCallback = "/auth/federation/callback";
// Caps on descriptor arrays, enforced by bounded_array; a longer array makes the whole descriptor
// invalid instead of being cut short.
constexpr std::size_t kMaxNamespaces = 256;
constexpr std::size_t kMaxAddresses = 128;
constexpr std::size_t kMaxRoutes = 256;
constexpr std::size_t kMaxRequests = 256;
constexpr std::size_t kMaxParameterBytes = 8192;

// Locale-independent ASCII classes, so bytes above 0x7F never count as letters or digits.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every piece between "/", empty ones included ("/a/" is "", "a", "").
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    // When no slash remains, npos as the length takes the rest of the text, so the last piece is
    // always pushed, even when empty; "" yields one empty piece.
    pieces.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return pieces;
    start = slash + 1;
  }
}

// A member of an object, or none when the value is no object (a JSON pointer step).
const json::Value* member(const json::Value* value, std::string_view key) {
  // Null in gives null out, so lookups chain, as in member(member(x, "a"), "b"), with no check
  // between steps.
  return value ? value->find(key) : nullptr;
}

bool is_string(const json::Value* value, std::string_view text) {
  return value && value->is_string() && value->as_string() == text;
}

// An unsigned 64-bit integer other than 0.
bool positive_u64(const json::Value* value) {
  // Anything that is not a number, that as_u64 does not return, or that is zero is refused.
  if (!value || !value->is_number()) return false;
  auto n = value->as_u64();
  return n && *n != 0;
}

CliError route_ambiguous(const char* message) {
  return CliError("namespace_route_ambiguous", message, 400, ExitKind::kUsage);
}

// Lets every descriptor check return the same error from a Result of any value type.
std::unexpected<CliError> invalid() { return fail(invalid_descriptor()); }

// ----- matching a request against a published route -----

bool parameter_value(std::string_view piece) {
  // A parameter takes one nonempty piece of letters, digits and "%-._~", at most 8192 bytes; a "/"
  // can never be captured, so a parameter never spans pieces.
  if (piece.empty() || piece.size() > kMaxParameterBytes) return false;
  for (char c : piece) {
    if (!is_letter(c) && !is_digit(c) && c != '%' && c != '-' && c != '.' && c != '_' && c != '~')
      return false;
  }
  return true;
}

bool path_matches(std::string_view route_path, std::string_view request_path) {
  auto route = split_path(route_path);
  auto request = split_path(request_path);
  // Piece counts must agree: route "/v1/items/:id" matches "/v1/items/a-1" but neither
  // "/v1/items/a/b" nor "/v1/items/a-1/", whose trailing empty piece makes one more.
  if (route.size() != request.size()) return false;
  for (std::size_t i = 0; i < route.size(); ++i) {
    // Literal pieces compare byte for byte, so case matters; an empty request piece never fills a
    // parameter.
    if (route[i].starts_with(':') ? !parameter_value(request[i]) : route[i] != request[i]) return false;
  }
  return true;
}

// Every member of the capability must appear in the body's "identity" with an equal value.
bool capability_matches(const json::Value& capability, const json::Value& body) {
  const json::Value* identity = member(&body, "identity");
  if (!identity || !identity->is_object()) return false;
  for (const auto& [key, value] : capability.members()) {
    const json::Value* given = identity->find(*key);
    // Values compare as JSON values; the body's identity may hold extra members that the
    // capability does not name.
    if (!given || !(*given == *value)) return false;
  }
  return true;
}

bool route_matches(const Route& route, std::string_view method, const url::Url& request,
                   const json::Value& body) {
  // A route without a capability is decided by method and path alone.
  return route.method == method && path_matches(route.url.path, request.path) &&
         (!route.capability || capability_matches(*route.capability, body));
}

// ----- reading the descriptor -----

struct Address {
  url::Url origin;
  // Only addresses whose trust domain is "credential" may serve routes; read accepts no other.
  bool credential = false;
};

// The selected namespace's record: the first object whose "id" is the selection's namespace,
// which no later element may repeat.
Result<const json::Value*> namespace_record(const json::Value& descriptor, const Selection& selection) {
  auto namespaces = descriptor::bounded_array(member(&descriptor, "namespaces"), kMaxNamespaces);
  if (!namespaces) return fail(std::move(namespaces.error()));
  const json::Value* record = nullptr;
  for (const json::Value& candidate : **namespaces) {
    // The namespace id is compared as exact text against the selection, and records without a
    // string "id" are simply skipped.
    if (!is_string(member(&candidate, "id"), selection.namespace_id)) continue;
    // A repeated namespace id makes the descriptor ambiguous, so it is refused rather than taking
    // the first record.
    if (record) return invalid();
    record = &candidate;
  }
  if (!record) return invalid();
  return record;
}

Result<std::map<std::string, Address>> read_addresses(const json::Value& record) {
  auto addresses = descriptor::bounded_array(member(&record, "addresses"), kMaxAddresses);
  if (!addresses) return fail(std::move(addresses.error()));
  std::map<std::string, Address> out;
  for (const json::Value& entry : **addresses) {
    auto id = descriptor::id_field(entry, "id");
    if (!id) return fail(std::move(id.error()));
    const json::Value* origin_text = member(&entry, "origin");
    if (!origin_text || !origin_text->is_string()) return invalid();
    // Uses the same HTTPS-origin rules as the command line, but a failure here is reported as an
    // invalid descriptor.
    auto parsed = origin(origin_text->as_string());
    if (!parsed) return invalid();
    const json::Value* host = member(&entry, "host");
    std::string serialized = parsed->origin();
    if (!is_string(host, std::string_view(serialized).substr(std::string_view("https://").size())))
      return invalid();
    const json::Value* trust = member(&entry, "trust_domain");
    bool credential = is_string(trust, "credential");
    // The trust domain must be one of the two known values; anything else, or no value, is
    // invalid.
    if (!credential && !is_string(trust, "untrusted_content")) return invalid();
    // A repeated address id is refused, so a route's address id names exactly one origin.
    if (!out.emplace(std::move(*id), Address{std::move(*parsed), credential}).second) return invalid();
  }
  return out;
}

// What one route record contributes, and the facts the checks across records need.
class RouteReader {
 public:
  // The Core prefix for branch "B" is "/v1/interaction/B/".
  RouteReader(const Selection& selection, std::string_view instance_id, std::string_view branch_id,
              std::string_view base_path, std::string_view group_version,
              const std::map<std::string, Address>& addresses)
      : selection_(selection),
        instance_id_(instance_id),
        branch_id_(branch_id),
        base_path_(base_path),
        group_version_(group_version),
        addresses_(addresses),
        core_prefix_("/v1/interaction/" + std::string(branch_id) + "/") {}

  Result<void> read(const json::Value& entry) {
    auto id = descriptor::id_field(entry, "id");
    if (!id) return fail(std::move(id.error()));
    // Ids are checked for duplicates before any filtering, so even a duplicate of an unselected or
    // other-branch route invalidates the descriptor.
    if (!seen_.insert(*id).second) return invalid();
    const bool pinned = std::find(selection_.routes.begin(), selection_.routes.end(), *id) !=
                        selection_.routes.end();
    // With routes pinned by --namespace-route, every other route is ignored; without pins, every
    // route of this branch is read.
    if (!selection_.routes.empty() && !pinned) return {};

    // Routes of another branch are not for this session: skipped, unless asked for by name.
    const json::Value* branch = member(&entry, "branch");
    std::optional<Identity> served = branch ? Identity::decode(*branch) : std::nullopt;
    // A route for another instance or branch, or with a branch that does not decode, is skipped,
    // but a pinned one is an error.
    if (!served || served->instance_id != instance_id_ || served->branch_id != branch_id_) {
      if (pinned) return invalid();
      return {};
    }
    // All accepted routes must carry one identity, matching in all four ids; the first one read
    // sets it.
    if (identity && *identity != *served) return invalid();
    identity = std::move(*served);

    auto address_id = descriptor::id_field(entry, "address_id");
    if (!address_id) return fail(std::move(address_id.error()));
    auto address = addresses_.find(*address_id);
    if (address == addresses_.end() || !address->second.credential) return invalid();
    const std::string origin_text = address->second.origin.origin();
    // The address's origin must be one of the --namespace-origin values, compared as serialized
    // text.
    if (std::find(selection_.origins.begin(), selection_.origins.end(), origin_text) ==
        selection_.origins.end())
      return invalid();
    // Any route that has a "resource" member is refused.
    if (member(&entry, "resource")) return invalid();

    const json::Value* kind = member(&entry, "kind");
    const bool exact = is_string(kind, "exact_operation");
    const bool identity_proof = is_string(kind, "identity_proof");
    if (!exact && !identity_proof && !is_string(kind, "api_group") && !is_string(kind, "content_transfer"))
      return invalid();
    std::optional<json::Value> capability;
    if (exact) {
      // Only exact operations carry a capability, the checked identity object, which destination
      // later compares with the request body.
      auto checked = descriptor::exact_capability(member(&entry, "capability"));
      if (!checked) return fail(std::move(checked.error()));
      capability = std::move(*checked);
    }
    bool platform_proof = false;
    if (identity_proof) {
      const json::Value* group = member(&entry, "group");
      // Platform checks apply only to the platform identity group; identity proofs of other groups
      // pass without a version or fingerprint check.
      if (is_string(member(group, "component"), kPlatformIdentityGroup)) {
        if (!is_string(member(group, "version"), group_version_) ||
            !fingerprint(member(group, "fingerprint")))
          return invalid();
        platform_proof = true;
      }
    }

    auto requests = descriptor::bounded_array(member(&entry, "requests"), kMaxRequests);
    if (!requests) return fail(std::move(requests.error()));
    // Each route needs at least one request, and an exact operation needs exactly one.
    if ((*requests)->empty() || (exact && (*requests)->size() != 1)) return invalid();
    for (const json::Value& request : **requests) {
      auto route = read_request(request, address->second.origin, identity_proof, exact, platform_proof);
      if (!route) return fail(std::move(route.error()));
      // A skipped federation callback adds no Route, but its route id still counts as accepted
      // below.
      if (*route) {
        (*route)->capability = capability;
        routes.push_back(std::move(**route));
      }
    }
    // Only routes whose every request passed are accepted, and the accepted set is what the pinned
    // ids are checked against.
    accepted.insert(std::move(*id));
    return {};
  }

  std::optional<Identity> identity;
  std::vector<Route> routes;
  std::set<std::string> accepted;  // ascending byte order

 private:
  // A request of a route, or none for the federation callback of an identity proof, which is
  // not a Core request.
  Result<std::optional<Route>> read_request(const json::Value& request, const url::Url& address,
                                            bool identity_proof, bool exact, bool platform_proof) const {
    const json::Value* method = member(&request, "method");
    const json::Value* tmpl = member(&request, "url_template");
    if (!method || !method->is_string() || !tmpl || !tmpl->is_string()) return invalid();
    const std::string& m = method->as_string();
    if (m != "GET" && m != "PUT" && m != "POST" && m != "PATCH" && m != "DELETE") return invalid();
    // The raw template is checked before parsing, so escapes, wildcards and dot segments are
    // refused whatever parsing would make of them.
    if (!safe_path(tmpl->as_string())) return invalid();
    auto parsed = url::parse(tmpl->as_string());
    if (!parsed || !url::same_origin(*parsed, address) || !parsed->username.empty() ||
        !parsed->password.empty() || parsed->query || parsed->fragment ||
        !descriptor::valid_segments(parsed->path))
      return invalid();
    const std::string& path = parsed->path;
    // The federation callback of an identity proof is dropped; every other path must fall under
    // the Core prefix or the selected base path.
    if (identity_proof && path == kFederationCallback) return std::optional<Route>();
    if (!path.starts_with(core_prefix_) && !path.starts_with(base_path_)) return invalid();
    // An exact operation may only be a POST to the branch's "exec" path, e.g.
    // "/v1/interaction/B/exec".
    if (exact && (m != "POST" || path != core_prefix_ + "exec")) return invalid();
    // A platform identity proof may only be a POST to base path plus "core/interaction".
    if (platform_proof && (m != "POST" || path != std::string(base_path_) + "core/interaction"))
      return invalid();
    // The capability is left empty here and filled in by read, which knows it.
    return std::optional<Route>(Route{m, std::move(*parsed), std::nullopt, platform_proof});
  }

  const Selection& selection_;
  std::string_view instance_id_;
  std::string_view branch_id_;
  std::string_view base_path_;
  std::string_view group_version_;
  const std::map<std::string, Address>& addresses_;
  std::string core_prefix_;
  // Every id read so far, whether accepted or skipped, for the duplicate check.
  std::set<std::string> seen_;
};

}  // namespace

// ----- errors -----

CliError selection_invalid() {
  return CliError("namespace_selection_invalid",
                  "Use --namespace UUID with an explicit --session and one or more "
                  "--namespace-origin HTTPS origins; optional --namespace-route UUID selects an "
                  "exact subset",
                  400, ExitKind::kUsage);
}

// Status 502 and a remote exit: the problem lies in what the platform published, while the
// selection errors are usage errors (400).
CliError invalid_descriptor() {
  return CliError("namespace_descriptor_invalid",
                  "Published connection descriptor is missing, invalid or inconsistent with the "
                  "selected session",
                  502, ExitKind::kRemote);
}

CliError route_unpublished() {
  return CliError("namespace_route_unpublished",
                  "The selected namespace does not publish this branch request. Inspect tenancy "
                  "instance namespaces connections and publish the required routes; see velmora "
                  "help service-capabilities",
                  400, ExitKind::kUsage);
}

// ----- text checks -----

std::optional<std::string> identifier(std::string_view text) {
  // Accepts "{…}" with 38 characters and "urn:uuid:…" with 45, reducing both to the 36-character
  // hyphenated form before the digit checks.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Hyphens must stand exactly at 8, 13, 18 and 23 and nowhere else.
      bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen_place != (text[i] == '-')) return std::nullopt;
      if (!hyphen_place) digits.push_back(text[i]);
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  if (!std::all_of(digits.begin(), digits.end(), is_hex)) return std::nullopt;
  // The nil UUID, all zeros, is never a valid identifier.
  if (digits.find_first_not_of('0') == std::string::npos) return std::nullopt;  // the nil UUID
  std::string out;
  out.reserve(36);
  // The result is always 8-4-4-4-12 lower-case hex: 32 digits "ABCD…" become "abcd…" with hyphens
  // inserted before digits 8, 12, 16 and 20.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(ascii::lower(digits[i]));
  }
  return out;
}

Result<url::Url> origin(std::string_view text) {
  // Hosts are compared in their ASCII form, which parsing gives: an internationalised name is
  // mapped to its "xn--" form.
  auto parsed = url::parse(text);
  // The backslash is refused in the raw text, whatever the parser does with it; every other rule
  // is checked on the parsed URL.
  if (!parsed || parsed->scheme != "https" || parsed->host.empty() || !parsed->username.empty() ||
      !parsed->password.empty() || parsed->path != "/" || parsed->query || parsed->fragment ||
      text.find('\\') != std::string_view::npos)
    return fail(selection_invalid());
  return std::move(*parsed);
}

bool fingerprint(const json::Value* value) {
  if (!value || !value->is_string()) return false;
  const std::string& text = value->as_string();
  // 71 is the 7 characters of "sha256:" plus 64 lower-case hex digits; upper-case hex is refused.
  return text.size() == 71 && text.starts_with("sha256:") &&
         text.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
}

bool safe_path(std::string_view text) {
  // These characters are refused anywhere; "{}" rules out brace templates, so parameters use the
  // ":name" form only.
  if (text.find_first_of("#*?\\{}") != std::string_view::npos) return false;
  const std::string folded = ascii::to_lower(text);
  // Encoded slash, backslash and dot are refused in either case, so no decoded separator or dot
  // segment can appear later.
  for (std::string_view escape : {"%2f", "%5c", "%2e"}) {
    if (folded.find(escape) != std::string::npos) return false;
  }
  for (std::string_view piece : split_path(text)) {
    if (piece == "." || piece == "..") return false;
  }
  return true;
}

namespace descriptor {

Result<const json::Array*> bounded_array(const json::Value* value, std::size_t limit) {
  // Null, a non-array and an over-long array are all invalid; an empty array passes here and
  // callers decide.
  if (!value || !value->is_array() || value->as_array().size() > limit) return invalid();
  return &value->as_array();
}

Result<std::string> id_field(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (!value || !value->is_string()) return invalid();
  // Ids come back canonical, so the seen set, the address map and the pinned routes compare one
  // form.
  auto canonical = identifier(value->as_string());
  if (!canonical) return invalid();
  return std::move(*canonical);
}

Result<json::Value> exact_capability(const json::Value* capability) {
  // A key must be a nonempty string of at most 128 bytes.
  auto bounded_text = [](const json::Value* v) {
    return v && v->is_string() && !v->as_string().empty() && v->as_string().size() <= 128;
  };
  if (!fingerprint(member(capability, "configuration_fingerprint"))) return invalid();
  const json::Value* identity = member(capability, "identity");
  if (!is_string(member(identity, "kind"), "exact")) return invalid();
  const json::Value* system_id = member(identity, "system_id");
  if (!system_id || !system_id->is_string() || !namespace_connection::identifier(system_id->as_string()))
    return invalid();
  if (!fingerprint(member(identity, "release")) || !fingerprint(member(identity, "contract")))
    return invalid();
  if (!bounded_text(member(identity, "operation_key")) || !bounded_text(member(identity, "callable_key")))
    return invalid();
  // Only the identity object is kept; the configuration fingerprint is checked and then dropped.
  return *identity;
}

bool valid_segments(std::string_view path) {
  for (std::string_view piece : split_path(path)) {
    // Empty pieces, such as the leading one, are skipped. ":" may only open a parameter whose name
    // starts with a letter or "_" and goes on with letters, digits or "_": ":id" passes, ":1a" and
    // "a:b" fail.
    if (piece.empty()) continue;
    if (!piece.starts_with(':')) {
      if (piece.find(':') != std::string_view::npos) return false;
      continue;
    }
    if (piece.size() < 2 || !(is_letter(piece[1]) || piece[1] == '_')) return false;
    for (char c : piece.substr(2)) {
      if (!is_letter(c) && !is_digit(c) && c != '_') return false;
    }
  }
  return true;
}

}  // namespace descriptor

// ----- the connection -----

json::Value selection_json(const Selection& selection) {
  return json::Value::record({{"namespace", selection.namespace_id},
                              {"origins", json::Value(selection.origins)},
                              {"routes", json::Value(selection.routes)}});
}

// Takes either an array of exactly four strings in the fixed order or an object with the four
// named members; extra object members are ignored.
std::optional<Identity> Identity::decode(const json::Value& value) {
  const json::Value* members[4] = {nullptr, nullptr, nullptr, nullptr};
  if (value.is_array()) {
    if (value.as_array().size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) members[i] = &value.as_array()[i];
  } else if (value.is_object()) {
    std::size_t i = 0;
    for (std::string_view key : {"instance_id", "branch_id", "lineage_id", "incarnation_id"})
      members[i++] = value.find(key);
  } else {
    return std::nullopt;
  }
  std::string texts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!members[i] || !members[i]->is_string()) return std::nullopt;
    const std::string& text = members[i]->as_string();
    auto canonical = identifier(text);
    // Each id must already be canonical: braced, upper-case or unhyphenated forms are refused
    // here, although identifier accepts them.
    if (!canonical || *canonical != text) return std::nullopt;
    texts[i] = text;
  }
  return Identity{texts[0], texts[1], texts[2], texts[3]};
}

json::Value Identity::to_json() const {
  return json::Value::record({{"instance_id", instance_id},
                              {"branch_id", branch_id},
                              {"lineage_id", lineage_id},
                              {"incarnation_id", incarnation_id}});
}

Result<Connection> Connection::parse(const json::Value& descriptor, const Selection& selection,
                                     std::string_view session_instance_id,
                                     std::string_view session_branch_id, std::string_view base_path,
                                     std::string_view expected_group_version) {
  // The descriptor must have the expected schema and belong to the session's instance.
  if (!is_string(member(&descriptor, "schema"), kDescriptorSchema)) return invalid();
  if (!is_string(member(&descriptor, "instance_id"), session_instance_id)) return invalid();
  const json::Value* activation = member(&descriptor, "activation");
  const json::Value* epoch = member(activation, "epoch");
  const json::Value* projection = member(activation, "projection_fingerprint");
  // Epoch and generation must be positive integers; both are copied into the evidence below.
  if (!positive_u64(epoch) || !fingerprint(projection)) return invalid();

  auto record = namespace_record(descriptor, selection);
  if (!record) return fail(std::move(record.error()));
  const json::Value* generation = member(*record, "generation");
  // Only an active publication is usable.
  if (!is_string(member(*record, "publication_status"), "active") || !positive_u64(generation))
    return invalid();
  auto addresses = read_addresses(**record);
  if (!addresses) return fail(std::move(addresses.error()));

  RouteReader reader(selection, session_instance_id, session_branch_id, base_path,
                     expected_group_version, *addresses);
  auto routes = descriptor::bounded_array(member(*record, "routes"), kMaxRoutes);
  if (!routes) return fail(std::move(routes.error()));
  for (const json::Value& entry : **routes) {
    if (auto ok = reader.read(entry); !ok) return fail(std::move(ok.error()));
  }
  // Every pinned id must have been accepted; a pinned id that is missing, or whose route was
  // skipped, is invalid.
  for (const std::string& pinned : selection.routes) {
    if (!reader.accepted.contains(pinned)) return invalid();
  }
  // A namespace that publishes nothing for this branch is a usage error
  // ("namespace_route_unpublished"), not a faulty descriptor.
  if (!reader.identity || reader.routes.empty()) return fail(route_unpublished());

  json::Object evidence;
  evidence["epoch"] = *epoch;
  evidence["generation"] = *generation;
  evidence["identity"] = reader.identity->to_json();
  evidence["projection_fingerprint"] = *projection;
  // The accepted ids, in the set's ascending order.
  evidence["routes"] = json::Value(std::vector<std::string>(reader.accepted.begin(), reader.accepted.end()));
  evidence["selection"] = selection_json(selection);
  return Connection{std::move(*reader.identity), std::move(reader.routes), json::Value(std::move(evidence))};
}

Result<void> Connection::validate_identity(const std::optional<Identity>& candidate) const {
  // A missing candidate is a mismatch too, so a request never goes through without an identity.
  if (candidate && *candidate == identity) return {};
  return fail(CliError("namespace_target_mismatch",
                       "Published connection and Core credential must name the same instance, "
                       "branch, lineage and incarnation",
                       502, ExitKind::kRemote));
}

Result<url::Url> Connection::admission_destination(std::string_view admission_path) const {
  const Route* found = nullptr;
  for (const Route& route : routes) {
    // Only POST platform identity proof routes whose path is exactly the admission path count.
    if (!route.platform_identity_proof || route.method != "POST" || route.url.path != admission_path)
      continue;
    // Two candidates cannot be told apart here; pinning one with --namespace-route removes the
    // other.
    if (found) return fail(route_ambiguous("Select one platform identity proof route with --namespace-route"));
    found = &route;
  }
  if (!found) return fail(route_unpublished());
  return found->url;
}

Result<url::Url> Connection::destination(const std::optional<Identity>& candidate,
                                         std::string_view method, const url::Url& request_url,
                                         const json::Value& body) const {
  if (auto ok = validate_identity(candidate); !ok) return fail(std::move(ok.error()));
  // The request path is held to the same rules as the templates, and a query or fragment means no
  // route can match.
  if (!safe_path(request_url.path) || request_url.query || request_url.fragment)
    return fail(route_unpublished());
  const Route* found = nullptr;
  for (const Route& route : routes) {
    // Every route is tested, so a second match is reported as ambiguous instead of the first one
    // winning.
    if (!route_matches(route, method, request_url, body)) continue;
    if (found) return fail(route_ambiguous("Select one published route with --namespace-route"));
    found = &route;
  }
  if (!found) return fail(route_unpublished());
  // The route supplies the origin; the concrete request path replaces the template path, and query
  // and fragment are cleared.
  url::Url out = found->url;
  out.path = request_url.path;
  out.query.reset();
  out.fragment.reset();
  return out;
}

std::vector<url::Url> Connection::route_urls() const {
  std::vector<url::Url> urls;
  urls.reserve(routes.size());
  for (const Route& r : routes) urls.push_back(r.url);
  return urls;
}

// ----- fetching it -----

Result<void> prepare(runtime::Runtime& rt) {
  // Nothing to do without a namespace selection, and a connection already built is kept, so
  // repeated calls fetch once.
  if (!rt.namespace_selection || rt.namespace_connection) return {};
  if (auto resolved = cli_session::resolve_cli_session_target(rt); !resolved)
    return fail(std::move(resolved.error()));

  std::string base_path, descriptor_path, group_version;
  // A space and an instance differ in paths and in the group version that platform identity proofs
  // must name ("2.0.0" and "1.0.0").
  if (auto space = rt.selected_space()) {
    base_path = transport::space_path(*space, "");
    descriptor_path = transport::space_path(*space, "namespaces/connections");
    group_version = "2.0.0";
  } else {
    auto target = rt.selected_target();
    if (!target) return fail(std::move(target.error()));
    base_path = transport::selected_instance_path(*target, "");
    descriptor_path = transport::selected_instance_path(*target, "namespaces/connections");
    group_version = "1.0.0";
  }
  auto scope = rt.optional_selected_scope();
  if (!scope) return fail(std::move(scope.error()));
  // With no selected scope, there is no branch to check the descriptor against, so it counts as
  // invalid.
  if (!*scope) return fail(invalid_descriptor());
  const auto& [org_id, instance_id, branch_id] = **scope;

  auto token = transport::cli_bearer(rt);
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));
  // The descriptor is fetched with the CLI bearer, and the envelope's data member is what gets
  // parsed.
  auto answer = client->get(rt, descriptor_path, &*token);
  if (!answer) return fail(std::move(answer.error()));
  auto data = std::move(*answer).into_data();
  if (!data) return fail(std::move(data.error()));

  auto connection = Connection::parse(*data, *rt.namespace_selection, instance_id, branch_id,
                                      base_path, group_version);
  if (!connection) return fail(std::move(connection.error()));
  // Stored as shared and const, so every later request of this invocation reads the same
  // connection.
  rt.namespace_connection = std::make_shared<const Connection>(std::move(*connection));
  return {};
}

}  // namespace velmora::namespace_connection
