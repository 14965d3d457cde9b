#pragma once
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/impulse_records.h"
#include "engine/settings.h"

namespace VbDsp {

struct BuiltinImpulse {
    const char* name;
    double t60;        // seconds, mid band
    double lowMult;    // on t60 at low frequencies
    double highMult;   // on t60 at high frequencies
    double onsetMs;    // raised-cosine fade-in
    double earlyLevel; // weight of the room reflections, 0 = none
    int32_t roomShape;
    double width, depth, height;
    int32_t wallMaterial, floorMaterial, ceilingMaterial;
    uint32_t seed;
};

inline constexpr int kBuiltinImpulseCount = 7;
inline constexpr BuiltinImpulse BuiltinImpulseTable[kBuiltinImpulseCount] = {
    {"Studio Room 0.6 s", 0.6, 1.1, 0.55, 8.0, 0.35, 0, 7.3, 9.1, 3.4, 3, 3, 2, 4097},
    {"Bright Plate 1.6 s", 1.6, 0.9, 0.85, 1.0, 0.0, 0, 0.0, 0.0, 0.0, 0, 0, 0, 4098},
    {"Concert Hall 2.4 s", 2.4, 1.25, 0.5, 30.0, 0.5, 1, 24.0, 36.0, 14.0, 2, 3, 2, 4099},
    {"Stone Chamber 1.3 s", 1.3, 1.0, 0.75, 6.0, 0.8, 2, 6.1, 8.3, 4.4, 0, 0, 0, 4100},
    {"Cathedral 6 s", 6.0, 1.2, 0.4, 70.0, 0.35, 2, 30.0, 58.0, 19.0, 1, 0, 1, 4101},
    {"Bloom 3.5 s", 3.5, 1.0, 0.6, 180.0, 0.0, 0, 0.0, 0.0, 0.0, 0, 0, 0, 4102},
    {"Vocal Booth 0.25 s", 0.25, 0.9, 0.5, 2.0, 0.25, 0, 2.4, 2.9, 2.5, 7, 5, 7, 4103},
};

// Stereo, prepared at sampleRate; the index is clamped to the table. Same index and rate, same samples.
ImpulseResponse synthesizeBuiltinImpulse(int32_t index, double sampleRate);

// The Room Designer settings of a row's room: the defaults with the row's shape, size and materials, the source
// at (0.5, 0.22) and the listener at (0.47, 0.7).
VbSettings builtinImpulseRoom(const BuiltinImpulse& row);

// Adds the Room Designer's reflections of the row's room to a stereo response, scaled by the row's early level
// and by the RMS of its 20 .. 70 ms part.
void addRoomReflections(const BuiltinImpulse& row, double sampleRate, ImpulseResponse& response);

// Replaces right by its part uncorrelated with left, keeping its third-octave energy.
void decorrelateStereo(const std::vector<float>& left, std::vector<float>& right, double sampleRate);

// In-place complex FFT, length a power of two; the inverse divides by the length.
void fftRadix2(std::vector<std::complex<double>>& data, bool inverse);

}
