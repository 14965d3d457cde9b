/*
 * Gives the VST interfaces their shared vocabulary of fixed-width aliases and constants. Many
 * aliases name the same underlying type, so the compiler will not catch a bus type passed as a
 * media type.
 */
#pragma once

#include "../base/ftypes.h"

namespace Steinberg {
namespace Vst {

using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ParamValue = double;
using ParamID = uint32;
using ProgramListID = int32;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using KnobMode = int32;

// All 32 bits are set, so no real parameter may use this ID.
static const ParamID kNoParamId = 0xFFFFFFFF;

static const char8* const kVstVersionString = "VST 3.7.14";

namespace PlugType {
static const CString kFx = "Fx";
// The bar separates a category from its subcategory.
static const CString kFxReverb = "Fx|Reverb";
static const CString kStereo = "Stereo";
static const CString kMono = "Mono";
}  // namespace PlugType

}  // namespace Vst
}  // namespace Steinberg
