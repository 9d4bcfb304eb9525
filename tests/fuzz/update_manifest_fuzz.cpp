// Release channel manifests: any JSON is refused or gives a manifest whose artifacts are
// looked up, printed and checked against bytes and signatures, always ending in a verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "install/release_channel.hpp"
#include "install/release_download.hpp"
#include "install/release_trust.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz_input::text(data, size);
  auto doc = fuzz_input::json_of(text);
  if (!doc) return 0;
  auto manifest = release_channel::ChannelManifest::parse(*doc);
  if (manifest) {
    (void)manifest->release.artifact_for_target(release_channel::current_target());
    for (const auto& artifact : manifest->release.artifacts) {
      (void)artifact.to_json();
      (void)release_download::verify_artifact("artifact bytes", artifact);
      const json::Value* signature = artifact.signature.is_null() ? nullptr : &artifact.signature;
      (void)release_trust::verify_artifact_signature("artifact bytes", signature);
    }
  } else if (manifest.error().code.empty()) {
    std::abort();
  }
  // The same bytes as a signature value and as a trust root.
  (void)release_trust::verify_artifact_signature("artifact bytes", &*doc);
  (void)release_trust::trust_root_status(text);
  return 0;
}
