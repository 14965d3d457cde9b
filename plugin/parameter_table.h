#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/settings.h"

namespace PellionVB {

// The host parameter ids, shared by processor and controller.
namespace ParamId {
enum Id : uint32_t {
    kAlgorithm = 100,
    kMix = 101,
    kPredelay = 102,
    kPredelaySync = 103,
    kPredelayNote = 104,
    kDecay = 105,
    kSize = 106,
    kDiffusion = 107,
    kLowMult = 108,
    kLowFreq = 109,
    kHighMult = 110,
    kHighFreq = 111,
    kModDepth = 112,
    kModRate = 113,
    kEarlyLevel = 114,
    kLateLevel = 115,
    kLowCut = 116,
    kHighCut = 117,
    kWidth = 118,
    kDuckAmount = 119,
    kDuckThreshold = 120,
    kDuckRelease = 121,
    kDuckSource = 122,
    kFreeze = 123,
    kOutput = 124,
    kBypass = 1,
    kRoomDesigner = 300,
    kRoomShape = 301,
    kRoomWidth = 302,
    kRoomDepth = 303,
    kRoomHeight = 304,
    kSourceX = 305,
    kSourceY = 306,
    kListenerX = 307,
    kListenerY = 308,
    kWallMaterial = 309,
    kFloorMaterial = 310,
    kCeilingMaterial = 311,
    kSpringDrip = 500,
    kShimmer = 516,
    kShimmerPitch = 517,
    kGateTime = 532,
    kGateShape = 533,
};
}

enum class ParameterKind : int32_t { Range = 0, Toggle = 1, List = 2 };

using ParameterMapping = double (*)(double);

// How a row's value sits in VbSettings.
enum class SettingsKind : int32_t {
    Plain,     // the row's plain value
    Fraction,  // the plain value / 100: percentages as fractions, Width as a factor 0..2
    Item,      // the list index
    Flag,      // on at a stored value >= 0.5
};

// The VbSettings field of a row: number for Plain and Fraction, index for Item, flag for Flag.
struct SettingsField {
    SettingsKind kind;
    double VbSettings::*number = nullptr;
    int32_t VbSettings::*index = nullptr;
    bool VbSettings::*flag = nullptr;
};

// When the editor shows a control as in use: the current algorithm is in `algorithms` (one bit per
// VbDsp::Algorithm) and the condition on the switches holds.
enum class UseCondition : int32_t { Always = 0, RoomDesignerOn = 1, PredelaySyncOn = 2, PredelaySyncOff = 3 };

struct ParameterUse {
    uint32_t algorithms = 0;
    UseCondition when = UseCondition::Always;
};

constexpr uint32_t algorithmBit(VbDsp::Algorithm a) { return 1u << static_cast<uint32_t>(a); }
inline constexpr uint32_t kAllAlgorithms = (1u << VbDsp::kAlgorithmCount) - 1;

// A row is in use when any of its uses holds; an empty use (no algorithms) never does.
using ParameterUses = std::array<ParameterUse, 2>;

// One host parameter. Plain range, precision and mappings apply to range rows only.
struct ParameterSpec {
    uint32_t id;
    const char* title;
    const char* units;
    ParameterKind kind;
    double min;
    double max;
    double defaultValue;
    uint32_t precision;
    ParameterMapping toPlain;
    ParameterMapping toNormalized;
    const char* const* items;
    uint32_t itemCount;
    uint32_t defaultIndex;  // list: default entry; toggle: non-zero means on
    bool canAutomate;
    bool isBypass;
    bool inPreset;
    SettingsField field;
    const char* key;  // the editor page's name for the row: a JavaScript identifier, unique
    ParameterUses uses;
};

inline constexpr std::size_t kParameterCount = 43;
extern const std::array<ParameterSpec, kParameterCount> kParameterSpecs;

// Ids added by the second generation of the state and preset formats.
inline constexpr std::array<uint32_t, 17> kFormat2ParameterIds = {
    ParamId::kRoomDesigner, ParamId::kRoomShape,     ParamId::kRoomWidth,     ParamId::kRoomDepth,
    ParamId::kRoomHeight,   ParamId::kSourceX,       ParamId::kSourceY,       ParamId::kListenerX,
    ParamId::kListenerY,    ParamId::kWallMaterial,  ParamId::kFloorMaterial, ParamId::kCeilingMaterial,
    ParamId::kSpringDrip,   ParamId::kShimmer,       ParamId::kShimmerPitch,  ParamId::kGateTime,
    ParamId::kGateShape};

// The processor's stored normalized values, in table order.
using ParameterValues = std::array<float, kParameterCount>;

// Normalized input clamp: above 1 gives 1, below 0 or NaN gives 0.
inline double clampNormalized(double x) { return x > 1.0 ? 1.0 : (x >= 0.0 ? x : 0.0); }

double defaultNormalized(const ParameterSpec& spec);
const ParameterSpec* findParameterSpec(uint32_t id);
bool isFormat2Parameter(uint32_t id);
int32_t parameterIndex(uint32_t id);
float parameterValue(const ParameterValues& values, uint32_t id);
bool setParameterValue(ParameterValues& values, uint32_t id, double x);
void resetParametersToDefaults(ParameterValues& values);

}
