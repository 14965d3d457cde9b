/*
 * Compile-time constants for the plug-in: its version text, taken from the build's macro, and two
 * fixed class identifiers.
 */
#pragma once
#include "pluginterfaces/base/funknown.h"

namespace PellionVB {

// From project(VERSION) in the top CMakeLists.txt.
inline constexpr const char* kPluginVersion = PVB_VERSION;

inline const Steinberg::FUID kProcessorUID(0x4D04A31B, 0x42214EB4, 0xAAC6B27E, 0x303AFA84);
inline const Steinberg::FUID kControllerUID(0x5F60D70D, 0x526140E2, 0x89429E5F, 0x4A1E9A77);

}
