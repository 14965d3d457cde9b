#pragma once
#include <array>
#include <cstdint>

#include "engine/filters.h"
#include "engine/settings.h"

namespace VbDsp {

inline constexpr int kRoomMaxTaps = 64;
inline constexpr int kRoomMaxPoints = 8;
inline constexpr int kRoomMaxImages = 457;  // orders 0..3 for an eight-sided floor: 1 + 8 + 56 + 392
inline constexpr int kRoomMaxCandidates = 320;
inline constexpr int kRoomClassCount = 20;

// One reflection as one ear hears it.
struct RoomTap {
    double ms = 0.0;  // after the direct sound
    double gain = 0.0;
    double lowDb = 0.0;
    double highDb = 0.0;
    int32_t filterClass = 0;
    int32_t order = 1;
    bool operator==(const RoomTap&) const = default;
};

struct RoomTapList {
    int32_t count = 0;
    std::array<RoomTap, kRoomMaxTaps> taps{};
    bool operator==(const RoomTapList&) const = default;
};

struct RoomDesign {
    RoomTapList left;
    RoomTapList right;
    double spanMs = 0.0;
    std::array<double, 3> t60{0.5, 0.5, 0.5};  // low, mid, high band
    int32_t pointCount = 0;
    std::array<double, kRoomMaxPoints> x{};  // floor polygon, counter-clockwise
    std::array<double, kRoomMaxPoints> y{};
    std::array<double, 3> source{};
    std::array<double, 3> listener{};
    double volume = 0.0;
    double surface = 0.0;
    bool operator==(const RoomDesign&) const = default;
};

struct ImageSource {
    double x[4];  // mirrored position after 0..3 wall reflections
    double y[4];
    int32_t walls[3];
    int32_t order;
};

struct ReflectionCandidate {
    double delayMs[2];  // left, right ear
    double band[2][3];  // ear, then low, mid, high
    int32_t order;
};

// One floor edge with its inward unit normal; signed distance = nx*px + ny*py - q (positive inside).
struct RoomWall {
    double x0, y0, x1, y1;
    double nx, ny, q;
};

struct RoomPoint {
    double x;
    double y;
};

// Work storage of one build, sized for the largest room so that a build allocates nothing.
struct RoomModel {
    std::array<ImageSource, kRoomMaxImages> images;
    std::array<ReflectionCandidate, kRoomMaxCandidates> candidates;
    std::array<int32_t, kRoomMaxCandidates> sortIndex;

    // Reentrant; reads only the room fields of the settings and nothing of the previous work contents.
    static RoomDesign build(const VbSettings& settings, RoomModel& work);
};

// Runs a build on storage of its own; off the audio thread only.
RoomDesign designRoom(const VbSettings& settings);

// Fills the floor polygon (counter-clockwise) and its walls for a shape; returns the point count.
int roomFloorPlan(int32_t shape, double width, double depth, RoomPoint* points, RoomWall* walls);

RoomPoint clampIntoRoom(double fx, double fy, double width, double depth, const RoomWall* walls, int wallCount);

// Low, mid, high absorption of a material index.
std::array<double, 3> materialAbsorption(int32_t index);

// Tap colour classes: 5 * low-shelf index + high-shelf index.
inline constexpr std::array<double, 4> kRoomClassLowDb{-2.5, 0.0, 4.0, 10.0};
inline constexpr std::array<double, 5> kRoomClassHighDb{1.5, 0.0, -4.0, -9.0, -15.0};
inline constexpr double kRoomClassLowShelfHz = 300.0;

int32_t roomFilterClass(double lowDb, double highDb);
void designRoomClassShelves(int32_t filterClass, double fs, BiquadCoefficients& lowShelf,
                            BiquadCoefficients& highShelf);

}
