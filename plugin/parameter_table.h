#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace PellionVB {

enum class ParameterKind : int32_t { Range = 0, Toggle = 1, List = 2 };

using ParameterMapping = double (*)(double);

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
};

inline constexpr std::size_t kParameterCount = 43;
extern const std::array<ParameterSpec, kParameterCount> kParameterSpecs;

// Ids added by the second generation of the state and preset formats.
inline constexpr std::array<uint32_t, 17> kFormat2ParameterIds = {
    300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 500, 516, 517, 532, 533};

namespace ParamId {
inline constexpr uint32_t kAlgorithm = 100;
inline constexpr uint32_t kFreeze = 123;
inline constexpr uint32_t kBypass = 1;
}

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
