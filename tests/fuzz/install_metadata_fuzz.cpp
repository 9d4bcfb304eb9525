// The install record: any text is refused with a reason or read into a record whose file form
// reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "install/install_metadata.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = install_metadata::InstallMetadata::from_text(fuzz_input::text(data, size));
  if (!record) return 0;
  (void)record->to_json();
  auto written = record->to_file_text();
  if (!written) {
    if (written.error().code != "install_metadata_encode_failed") std::abort();
    return 0;
  }
  auto again = install_metadata::InstallMetadata::from_text(*written);
  if (!again || !(*again == *record)) std::abort();
  return 0;
}
