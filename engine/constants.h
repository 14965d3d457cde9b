#pragma once
#include <cmath>
#include <cstdint>

namespace VbDsp {

inline constexpr double kPi = 3.14159265358979323846;
// ln 1000: a decay time's 60 dB as a natural-log amplitude ratio.
inline constexpr double kLn1000 = 6.907755278982137;
// Longest run of samples the engine hands its units at once; control values hold across one run.
inline constexpr int32_t kEngineBlock = 32;

// Control ticks in `seconds` at sample rate fs.
inline double ticksForSeconds(double seconds, double fs) { return seconds * fs / kEngineBlock; }
// Seconds from one control tick to the next at sample rate fs.
inline double tickSeconds(double fs) { return kEngineBlock / fs; }
// The step per control tick of a one-pole smoother with time constant `seconds`, 1 - exp(-tickSeconds / seconds);
// the exponent is taken as (kEngineBlock / seconds) / fs.
inline double tickSmoothingStep(double seconds, double fs) { return 1.0 - std::exp(-(kEngineBlock / seconds) / fs); }
// How far `samples` samples reach into a control period, 1 at its end.
inline double tickFraction(int32_t samples) { return samples / static_cast<double>(kEngineBlock); }

}
