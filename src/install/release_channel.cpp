/*
 * Reads a release channel's manifest from the platform and checks that every member has the right
 * type. It then picks the artifact for one build target and decides whether the install is
 * current. `Members` reads one JSON object and prefixes each fault with its location, as in
 * "manifest.release.artifacts[2]: missing field `sha256_hex`". Decoding starts at `decode_channel`
 * and goes down through release and artifacts; `ChannelManifest::parse` adds the schema checks on
 * top. `select_release` chains fetch, parse, artifact choice and `current_release_status`, and the
 * first failure along that chain ends it.
 */
#include "install/release_channel.hpp"

#include <expected>

#include "core/build_info.hpp"
#include "install/install_paths.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::release_channel {

namespace {

using Decoded = std::expected<void, std::string>;

// Reads the members of one manifest object; the first fault names where it is.
class Members {
 public:
  // Holds only a reference to the value, so a Members must not outlive the JSON it reads.
  Members(const json::Value& value, std::string where) : value_(value), where_(std::move(where)) {}

  Decoded object() const {
    if (value_.is_object()) return {};
    return fault("expected an object, found " + std::string(json::kind_name(value_)));
  }
  Decoded text(const char* name, std::string& out) const {
    const json::Value* v = value_.find(name);
    if (!v) return fault(std::string("missing field `") + name + "`");
    if (!v->is_string()) return wrong_type(name, *v, "a string");
    out = v->as_string();
    return {};
  }
  // An absent or null member leaves `out` as it was, which for a new record is none.
  Decoded optional_text(const char* name, std::optional<std::string>& out) const {
    const json::Value* v = value_.find(name);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) return wrong_type(name, *v, "a string or null");
    out = v->as_string();
    return {};
  }
  // Copied as it stands, with no type check; an absent member leaves `out` at its default, which
  // is null.
  void any(const char* name, json::Value& out) const {
    if (const json::Value* v = value_.find(name)) out = *v;
  }
  Decoded u64(const char* name, std::uint64_t& out) const {
    const json::Value* v = value_.find(name);
    if (!v) return fault(std::string("missing field `") + name + "`");
    // A number that as_u64 cannot give is reported as a wrong type, together with its own text.
    auto n = v->is_number() ? v->as_u64() : std::nullopt;
    if (!n) return wrong_type(name, *v, "an unsigned 64-bit integer");
    out = *n;
    return {};
  }
  // The pointer refers into the JSON being read and stays valid only while that JSON lives.
  std::expected<const json::Array*, std::string> items(const char* name) const {
    const json::Value* v = value_.find(name);
    if (!v) return fault(std::string("missing field `") + name + "`");
    if (!v->is_array()) return wrong_type(name, *v, "an array");
    return &v->as_array();
  }
  const std::string& where() const { return where_; }

 private:
  std::unexpected<std::string> fault(std::string what) const {
    return std::unexpected(where_ + ": " + what);
  }
  std::unexpected<std::string> wrong_type(const char* name, const json::Value& v,
                                          const char* expected) const {
    // A number is shown with its text, as in "found number -1"; any other kind is shown by its
    // kind name.
    std::string found = v.is_number() ? "number " + v.number_text_ref() : json::kind_name(v);
    return fault(std::string("field `") + name + "` must be " + expected + ", found " + found);
  }

  const json::Value& value_;
  std::string where_;
};

Decoded decode_artifact(const json::Value& value, std::string where, ReleaseArtifact& a) {
  Members m(value, std::move(where));
  if (auto r = m.object(); !r) return r;
  // The braced list runs every read from left to right before the loop looks at any result. Fields
  // after a faulty one are still filled in, but the error returned is the first one in this order.
  for (auto r : {m.text("target", a.target), m.text("file_name", a.file_name),
                 m.text("artifact_path", a.artifact_path), m.u64("byte_size", a.byte_size),
                 m.text("sha256_hex", a.sha256_hex), m.optional_text("content_type", a.content_type)})
    if (!r) return r;
  m.any("signature", a.signature);
  m.any("provenance", a.provenance);
  m.any("metadata", a.metadata);
  return {};
}

Decoded decode_release(const json::Value& value, ReleaseManifest& r) {
  Members m(value, "manifest.release");
  if (auto ok = m.object(); !ok) return ok;
  for (auto ok : {m.text("schema", r.schema), m.text("version", r.version),
                  m.optional_text("published_at", r.published_at)})
    if (!ok) return ok;
  auto items = m.items("artifacts");
  if (!items) return std::unexpected(items.error());
  for (std::size_t i = 0; i < (*items)->size(); ++i) {
    ReleaseArtifact a;
    // Each artifact's location carries its index, for example "manifest.release.artifacts[0]", so
    // a fault points at one entry.
    auto ok = decode_artifact((**items)[i], m.where() + ".artifacts[" + std::to_string(i) + "]", a);
    if (!ok) return ok;
    r.artifacts.push_back(std::move(a));
  }
  m.any("provenance", r.provenance);
  m.any("metadata", r.metadata);
  return {};
}

Decoded decode_channel(const json::Value& value, ChannelManifest& c) {
  Members m(value, "manifest");
  if (auto ok = m.object(); !ok) return ok;
  for (auto ok : {m.text("schema", c.schema), m.text("channel", c.channel)})
    if (!ok) return ok;
  // Looked up directly rather than through Members, but the missing-member message has the same
  // shape. A `release` that is present but not an object is reported by decode_release as
  // "manifest.release: expected an object".
  const json::Value* release = value.find("release");
  if (!release) return std::unexpected(std::string("manifest: missing field `release`"));
  return decode_release(*release, c.release);
}

// Status 502 with the remote exit kind: a bad manifest is the server's fault, not the user's.
CliError response_invalid() {
  return CliError("update_manifest_response_invalid", "CLI release manifest response is invalid",
                  502, ExitKind::kRemote);
}

}  // namespace

json::Value ReleaseArtifact::to_json() const {
  json::Object o;
  o["artifact_path"] = artifact_path;
  o["byte_size"] = byte_size;
  o["content_type"] = content_type ? json::Value(*content_type) : json::Value();
  o["file_name"] = file_name;
  o["metadata"] = metadata;
  o["provenance"] = provenance;
  o["sha256_hex"] = sha256_hex;
  o["signature"] = signature;
  o["target"] = target;
  return o;
}

// The first exact match wins, so a repeated target shadows its later entries. A release without
// artifacts yields an empty list of available targets.
Result<const ReleaseArtifact*> ReleaseManifest::artifact_for_target(std::string_view target) const {
  for (const ReleaseArtifact& a : artifacts)
    if (a.target == target) return &a;
  std::vector<std::string> available;
  for (const ReleaseArtifact& a : artifacts) available.push_back(a.target);
  return fail(CliError("update_target_unavailable",
                       "CLI release does not contain an artifact for this target", 502,
                       ExitKind::kRemote)
                  .with_detail("target", std::string(target))
                  .with_detail("available_targets", available));
}

Result<ChannelManifest> ChannelManifest::parse(const json::Value& data) {
  const json::Value* member = data.is_object() ? data.find("manifest") : nullptr;
  // A non-object answer and one without "manifest" fail the same way, with the detail naming the
  // field.
  if (!member) return fail(response_invalid().with_detail("field", "manifest"));
  ChannelManifest manifest;
  if (auto ok = decode_channel(*member, manifest); !ok)
    return fail(response_invalid().with_detail("reason", ok.error()));
  // The schemas are checked only after a full decode, so a manifest that is malformed in structure
  // reports response_invalid even when its schema differs.
  if (manifest.schema != kChannelSchema)
    return fail(CliError("update_manifest_schema_unsupported",
                         "CLI release channel manifest schema is unsupported", 502, ExitKind::kRemote)
                    .with_detail("schema", manifest.schema));
  if (manifest.release.schema != kReleaseSchema)
    return fail(CliError("update_release_schema_unsupported",
                         "CLI release manifest schema is unsupported", 502, ExitKind::kRemote)
                    .with_detail("schema", manifest.release.schema));
  return manifest;
}

std::string current_target() { return build_info::kTarget; }

ReleaseStatus current_release_status(const ChannelManifest& manifest, const ReleaseArtifact& artifact,
                                     std::string_view target,
                                     const std::optional<std::filesystem::path>& install_path,
                                     const install_metadata::InstallMetadata* metadata) {
  const ReleaseManifest& release = manifest.release;
  // This recognises only the constants and the path; the digest and the other recorded facts are
  // compared below, through the health check and `current`.
  bool managed = install_path && metadata && metadata->schema == install_metadata::kSchema &&
                 metadata->managed_by == install_metadata::kManagedBy &&
                 install_paths::same_path(metadata->install_path, *install_path);
  if (managed) {
    // The recorded digest is passed as the expected one, so an executable changed after install
    // leaves health unhealthy and makes an update due.
    auto health = install_health::InstallHealth::inspect(install_path, true, metadata->sha256_hex);
    bool current = health.healthy && metadata->version == release.version &&
                   metadata->target == target && metadata->artifact_path == artifact.artifact_path &&
                   metadata->sha256_hex == artifact.sha256_hex;
    // The reported version is the recorded one, not this build's.
    return {metadata->version, std::move(health), !current};
  }
  auto health = install_health::InstallHealth::inspect(install_path, false, std::nullopt);
  // With no matching record, the running build's version is taken as the installed one.
  bool current = health.healthy && release.version == build_info::kVersion;
  return {build_info::kVersion, std::move(health), !current};
}

Result<SelectedRelease> select_release(request_context::RequestContext& context,
                                       std::string_view channel,
                                       const std::optional<std::string>& target,
                                       std::chrono::nanoseconds timeout,
                                       const std::optional<std::filesystem::path>& install_path,
                                       const install_metadata::InstallMetadata* metadata) {
  // The timeout applies to this client only; a client that cannot be built ends the selection
  // before any request is sent.
  auto client = request_context::http_client_with_timeout(context, timeout);
  if (!client) return fail(std::move(client.error()));
  // Release channels are public: no credential is sent, and none is needed.
  std::string path = "/api/cli/releases/channels/" + transport::path_segment(channel);
  auto answer = client->get(context, path, nullptr);
  if (!answer) return fail(std::move(answer.error()));
  auto data = std::move(*answer).into_data();
  if (!data) return fail(std::move(data.error()));
  auto manifest = ChannelManifest::parse(*data);
  if (!manifest) return fail(std::move(manifest.error()));

  std::string wanted = target ? *target : current_target();
  auto chosen = manifest->release.artifact_for_target(wanted);
  if (!chosen) return fail(std::move(chosen.error()));
  // Copied, because `chosen` points into the manifest's artifact vector and the manifest is moved
  // into the result below.
  ReleaseArtifact artifact = **chosen;
  ReleaseStatus status = current_release_status(*manifest, artifact, wanted, install_path, metadata);
  return SelectedRelease{std::move(status.current_version), std::move(wanted), std::move(*manifest),
                         std::move(artifact), std::move(status.install_health),
                         status.update_available};
}

}  // namespace velmora::release_channel
