#pragma once

// Facts fixed when the program is built. The revision, dirty flag and target come from a
// file generated at build time; the rest are constants of the program.
namespace velmora::build_info {

inline constexpr const char* kName = "velmora";
inline constexpr const char* kPackage = "velmora-cli";
inline constexpr const char* kVersion = "0.1.0";

extern const char* const kSourceRevision;
extern const bool kSourceDirty;
extern const char* const kTarget;

}  // namespace velmora::build_info
