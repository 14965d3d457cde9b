/*
 * Holds the reverb's user settings as one plain value, together with the index lists that name its
 * choices. Comparing two copies of VbSettings tells whether a setting has changed. The name tables
 * turn an index into text, so the order of each list is part of what an index means.
 */
#pragma once
#include <cstdint>

// Every user setting of the reverb in plain units, one field per host parameter, in parameter-table order.
struct VbSettings {
    int32_t algorithm = 0;
    double mix = 1.0;
    double predelayMs = 18.0;
    bool predelaySync = false;
    int32_t predelayNote = 0;
    // Seconds for a 60 dB fall in the mid band; lowMult and highMult scale it, so the defaults
    // give the highs 1.8 * 0.6 = 1.08 s.
    double decay = 1.8;
    double size = 0.5;
    double diffusion = 0.75;
    double lowMult = 1.0;
    double lowFreq = 300.0;
    double highMult = 0.6;
    double highFreq = 4500.0;
    double modDepth = 0.3;
    double modRate = 0.5;
    double earlyLevelDb = -60.0;
    double lateLevelDb = 0.0;
    double lowCut = 250.0;
    double highCut = 9000.0;
    double width = 1.0;
    double duckAmountDb = 0.0;
    double duckThresholdDb = -30.0;
    double duckReleaseMs = 150.0;
    int32_t duckSource = 0;
    bool freeze = false;
    double outputDb = 0.0;
    bool bypass = false;
    double drip = 0.6;
    double shimmer = 0.5;
    int32_t shimmerPitch = 3;
    double gateTimeMs = 300.0;
    double gateShapeDb = 0.0;
    bool roomDesigner = false;
    int32_t roomShape = 0;
    double roomWidth = 9.0;
    double roomDepth = 12.0;
    double roomHeight = 4.0;
    double sourceX = 0.5;
    double sourceY = 0.25;
    double listenerX = 0.5;
    double listenerY = 0.65;
    int32_t wallMaterial = 2;
    int32_t floorMaterial = 3;
    int32_t ceilingMaterial = 2;

    // Compares field by field, the doubles exactly, so a NaN field makes a value unequal even to
    // itself.
    bool operator==(const VbSettings&) const = default;
};

namespace VbDsp {

// The values index kAlgorithmNames, so the enum, the names and kAlgorithmCount must change
// together.
enum Algorithm : int32_t {
    kAlgorithmPlate = 0,
    kAlgorithmRoom = 1,
    kAlgorithmHall = 2,
    kAlgorithmChamber = 3,
    kAlgorithmSpring = 4,
    kAlgorithmShimmer = 5,
    kAlgorithmGated = 6,
    kAlgorithmConvolution = 7,
};
inline constexpr int kAlgorithmCount = 8;
inline constexpr const char* kAlgorithmNames[kAlgorithmCount] = {
    "Plate", "Room", "Hall", "Chamber", "Spring", "Shimmer", "Gated", "Convolution"};

// Names and lengths share one order. T is two thirds and D one and a half of the plain note: 1/8
// is 0.5, 1/8T 0.333 and 1/8D 0.75.
inline constexpr int kPredelayNoteCount = 12;
inline constexpr const char* kPredelayNoteNames[kPredelayNoteCount] = {
    "1/64", "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4"};
// Note lengths in quarter notes.
inline constexpr double kPredelayNoteBeats[kPredelayNoteCount] = {
    0.0625, 1.0 / 12.0, 0.125, 0.1875, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0};

inline constexpr int kMaterialCount = 8;
inline constexpr const char* kMaterialNames[kMaterialCount] = {
    "Concrete", "Brick", "Plaster", "Wood", "Glass", "Carpet", "Curtains", "Foam"};

}
