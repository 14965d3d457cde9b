#pragma once
#include <cstdint>

namespace VbDsp {

inline constexpr double kPi = 3.14159265358979323846;
// ln 1000: a decay time's 60 dB as a natural-log amplitude ratio.
inline constexpr double kLn1000 = 6.907755278982137;
// Longest run of samples the engine hands its units at once; control values hold across one run.
inline constexpr int32_t kEngineBlock = 32;

}
