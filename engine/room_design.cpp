/*
 * Computes the early reflections and decay times of a simple room by the image-source method. The
 * floor plan is built, source and listener are moved inside it, and the source is mirrored in the
 * walls up to three deep. Each visible image is combined with its floor and ceiling reflections
 * into a candidate with delay and three band gains per ear; the candidates are then sorted into
 * one normalised tap list per ear. Images, candidates and sort indices live in a RoomModel that
 * each build overwrites, so one model must not serve two builds at the same time.
 */
#include "engine/room_design.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/random.h"

namespace VbDsp {

namespace {

// NaN lands on the lower bound so that nothing downstream (the sort) sees it.
double clampValue(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

constexpr double kLn10 = 2.302585092994046;
// Travel time of sound at 343 m/s, about 2.915 ms per metre.
constexpr double kMsPerMetre = 1000.0 / 343.0;
constexpr double kEarAngle = 0.9599310885968813;      // 55 degrees
constexpr double kEarOffsetMs = 0.24781341107871724;  // 0.085 m at 343 m/s
constexpr double kMinTapMs = 0.2;
// Loss along the path in dB for the low, mid and high band; the table below serves the decay times
// instead.
constexpr double kAirDbPerMetre[3] = {0.001, 0.005, 0.03};
constexpr double kAirAbsorption[3] = {0.0002, 0.001, 0.006};
// A fixed seed makes the same settings give the same taps on each build.
constexpr uint32_t kRoomSeed = 14569825u;

// Reflection counts of one vertical image; order is floor plus ceiling.
struct VerticalImage {
    int order;
    int floor;
    int ceiling;
};
// The rows must stay in step with the cases of verticalZ. Rows 3 and 4 have equal counts but
// differ in sequence: floor then ceiling, and ceiling then floor.
constexpr VerticalImage kVerticalImages[7] = {{0, 0, 0}, {1, 1, 0}, {1, 0, 1}, {2, 1, 1},
                                              {2, 1, 1}, {3, 2, 1}, {3, 1, 2}};

// Height of the mirrored source, with the floor at 0 and the ceiling at h. For zs = 1.6 and h = 3,
// index 1 gives -1.6, index 2 gives 4.4 and index 3 gives 7.6.
double verticalZ(int index, double zs, double h) {
    switch (index) {
    case 0: return zs;
    case 1: return -zs;
    case 2: return 2.0 * h - zs;
    case 3: return 2.0 * h + zs;
    case 4: return zs - 2.0 * h;
    case 5: return -2.0 * h - zs;
    default: return 4.0 * h - zs;
    }
}

// Positive inside the room and negative behind the wall, because the stored unit normals point
// inwards.
double signedDistance(const RoomWall& w, double px, double py) { return w.nx * px + w.ny * py - w.q; }

// Follows the path back from the listener: each leg aims at the image of the current order and
// must cross the wall that made it, and the crossing starts the next leg. Other walls are not
// tested for blocking, as the plans from roomFloorPlan are convex.
bool imageVisible(const ImageSource& image, const RoomWall* walls, double lx, double ly) {
    double px = lx, py = ly;
    for (int k = image.order; k >= 1; --k) {
        const RoomWall& w = walls[image.walls[k - 1]];
        const double dx = image.x[k] - px, dy = image.y[k] - py;
        const double ex = w.x1 - w.x0, ey = w.y1 - w.y0;
        const double den = dx * ey - dy * ex;
        // The leg runs parallel to the wall, so there is no crossing to divide for.
        if (std::fabs(den) < 1e-12) return false;
        const double ax = w.x0 - px, ay = w.y0 - py;
        const double t = (ey * ax - ex * ay) / den;
        const double u = (ax * dy - ay * dx) / den;
        // t places the crossing strictly between the leg's start and the image, u between the
        // wall's ends. The negated form also rejects NaN.
        if (!(t > 1e-9 && t < 0.999999999 && u >= 0.0 && u <= 1.0)) return false;
        px += t * dx;
        py += t * dy;
    }
    return true;
}

// The strict comparison gives a tie to the lower index.
template <std::size_t N>
int nearestIndex(double v, const std::array<double, N>& table) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(N); ++i)
        if (std::fabs(v - table[i]) < std::fabs(v - table[best])) best = i;
    return best;
}

// The floor of 1e-9 keeps the logarithm finite for zero or negative gains.
double bandRatioDb(double band, double mid) { return 20.0 * std::log10(std::max(band, 1e-9) / std::max(mid, 1e-9)); }

// Builds one ear's tap list in order of arrival, keeping the earliest when there are more than
// kRoomMaxTaps. Only indices are sorted, so the candidates stay in place for the other ear.
void collectTaps(RoomModel& work, int candidateCount, int ear, RoomTapList& list, double& spanMs) {
    int32_t* index = work.sortIndex.data();
    for (int i = 0; i < candidateCount; ++i) index[i] = i;
    const ReflectionCandidate* c = work.candidates.data();
    // Equal delays fall back to the candidate index, which makes the order definite even though
    // std::sort is not stable.
    std::sort(index, index + candidateCount, [c, ear](int32_t a, int32_t b) {
        return c[a].delayMs[ear] < c[b].delayMs[ear] || (c[a].delayMs[ear] == c[b].delayMs[ear] && a < b);
    });
    list.count = 0;
    for (int i = 0; i < candidateCount && list.count < kRoomMaxTaps; ++i) {
        const ReflectionCandidate& cand = c[index[i]];
        const double ms = cand.delayMs[ear];
        // Checked per ear, since a candidate is kept when just one of its two delays exceeds the
        // minimum.
        if (!(ms > kMinTapMs)) continue;
        RoomTap& tap = list.taps[list.count++];
        const double* band = cand.band[ear];
        tap.ms = ms;
        // The mid band becomes the tap gain; the low and high bands are kept as dB relative to it
        // and select the shelf class.
        tap.gain = band[1];
        tap.lowDb = bandRatioDb(band[0], band[1]);
        tap.highDb = bandRatioDb(band[2], band[1]);
        tap.filterClass = roomFilterClass(tap.lowDb, tap.highDb);
        tap.order = cand.order;
        // spanMs is carried across both calls and ends as the latest tap of either ear.
        spanMs = std::max(spanMs, ms);
    }
    double energy = 0.0;
    for (int i = 0; i < list.count; ++i) energy += list.taps[i].gain * list.taps[i].gain;
    // Scales the squared gains to a sum of 1: gains 0.3 and 0.4 have energy 0.25 and become 0.6
    // and 0.8. An empty or silent list is left alone.
    if (energy > 0.0) {
        const double norm = 1.0 / std::sqrt(energy);
        for (int i = 0; i < list.count; ++i) list.taps[i].gain *= norm;
    }
}

}

// Energy absorption for the low, mid and high band. An index outside the table gives 0.05 in each
// band.
std::array<double, 3> materialAbsorption(int32_t index) {
    static constexpr double table[8][3] = {{0.01, 0.02, 0.03}, {0.03, 0.04, 0.07}, {0.10, 0.05, 0.05},
                                           {0.22, 0.09, 0.09}, {0.25, 0.12, 0.04}, {0.06, 0.37, 0.65},
                                           {0.35, 0.72, 0.65}, {0.25, 0.90, 0.90}};
    if (index < 0 || index >= 8) return {0.05, 0.05, 0.05};
    return {table[index][0], table[index][1], table[index][2]};
}

// Packs both table positions into one number: low 2 and high 3 give class 13.
// designRoomClassShelves unpacks it with / 5 and % 5, so the two must change together.
int32_t roomFilterClass(double lowDb, double highDb) {
    return 5 * nearestIndex(lowDb, kRoomClassLowDb) + nearestIndex(highDb, kRoomClassHighDb);
}

void designRoomClassShelves(int32_t filterClass, double fs, BiquadCoefficients& lowShelf,
                            BiquadCoefficients& highShelf) {
    const int32_t k = std::clamp(filterClass, 0, kRoomClassCount - 1);
    lowShelf = designLowShelf(kRoomClassLowShelfHz, kRoomClassLowDb[k / 5], fs, kButterworthQ);
    // The limit of 0.4 * fs keeps the corner below half the sample rate when that rate is low.
    highShelf = designHighShelf(std::min(0.4 * fs, 3000.0), kRoomClassHighDb[k % 5], fs, kButterworthQ);
}

// Shape 1 is a trapezoid, 2 a hexagon, and other values give a rectangle. p and walls need room
// for six entries, and w and d must be above zero so that no wall has zero length.
int roomFloorPlan(int32_t shape, double w, double d, RoomPoint* p, RoomWall* walls) {
    int n = 4;
    if (shape == 1) {
        p[0] = {0.2 * w, 0.0};
        p[1] = {0.8 * w, 0.0};
        p[2] = {w, d};
        p[3] = {0.0, d};
    } else if (shape == 2) {
        n = 6;
        p[0] = {0.25 * w, 0.0};
        p[1] = {0.75 * w, 0.0};
        p[2] = {w, 0.5 * d};
        p[3] = {0.75 * w, d};
        p[4] = {0.25 * w, d};
        p[5] = {0.0, 0.5 * d};
    } else {
        p[0] = {0.0, 0.0};
        p[1] = {w, 0.0};
        p[2] = {w, d};
        p[3] = {0.0, d};
    }
    for (int j = 0; j < n; ++j) {
        const RoomPoint a = p[j], b = p[(j + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        RoomWall& wall = walls[j];
        wall.x0 = a.x;
        wall.y0 = a.y;
        wall.x1 = b.x;
        wall.y1 = b.y;
        // The corners run anticlockwise, so turning an edge a quarter left points into the room:
        // the wall from (0, 0) to (w, 0) gets the normal (0, 1).
        wall.nx = -dy / len;
        wall.ny = dx / len;
        wall.q = wall.nx * a.x + wall.ny * a.y;
    }
    return n;
}

// Takes fractions of the bounding box and pushes the point inwards along the normals of walls that
// are too near.
RoomPoint clampIntoRoom(double fx, double fy, double w, double d, const RoomWall* walls, int wallCount) {
    RoomPoint p{clampValue(fx, 0.0, 1.0) * w, clampValue(fy, 0.0, 1.0) * d};
    // The distance to keep is 0.3 m, or a tenth of the shorter side when that is under 3 m.
    const double margin = std::min(0.1 * std::min(w, d), 0.3);
    // Leaving one wall can bring the point too close to another where walls are slanted, so the
    // walls are gone through four times.
    for (int pass = 0; pass < 4; ++pass)
        for (int j = 0; j < wallCount; ++j) {
            const double s = signedDistance(walls[j], p.x, p.y);
            if (s < margin) {
                p.x += walls[j].nx * (margin - s);
                p.y += walls[j].ny * (margin - s);
            }
        }
    return p;
}

namespace {

// Reflection factors raised to the reflection counts that occur: walls 0..3, floor and ceiling 0..2; per band.
struct SurfacePowers {
    // Indexed by band, then by the number of reflections.
    double wall[3][4], floor[3][3], ceiling[3][3];
};

SurfacePowers surfacePowers(const std::array<double, 3>& wallAbs, const std::array<double, 3>& floorAbs,
                            const std::array<double, 3>& ceilingAbs) {
    SurfacePowers p;
    for (int b = 0; b < 3; ++b) {
        // Absorption applies to energy, so the amplitude factor is the square root: 0.09 leaves
        // 0.954 per reflection, and two reflections leave 0.91.
        const double rw = std::sqrt(1.0 - wallAbs[b]), rf = std::sqrt(1.0 - floorAbs[b]);
        const double rc = std::sqrt(1.0 - ceilingAbs[b]);
        p.wall[b][0] = p.floor[b][0] = p.ceiling[b][0] = 1.0;
        for (int k = 1; k < 4; ++k) p.wall[b][k] = p.wall[b][k - 1] * rw;
        for (int k = 1; k < 3; ++k) {
            p.floor[b][k] = p.floor[b][k - 1] * rf;
            p.ceiling[b][k] = p.ceiling[b][k - 1] * rc;
        }
    }
    return p;
}

// Horizontal image tree, breadth-first, up to three walls deep; returns the image count.
int mirrorImages(RoomPoint src, const RoomWall* walls, int n, ImageSource* images) {
    int imageCount = 1;
    images[0] = ImageSource{};
    images[0].x[0] = src.x;
    images[0].y[0] = src.y;
    images[0].walls[0] = images[0].walls[1] = images[0].walls[2] = -1;
    images[0].order = 0;
    // The list grows while it is walked. New images go to the end, so lower orders come first and
    // are the ones kept if the list fills up.
    for (int i = 0; i < imageCount; ++i) {
        const int k = images[i].order;
        if (k >= 3) continue;
        const int lastWall = k >= 1 ? images[i].walls[k - 1] : -1;
        for (int j = 0; j < n && imageCount < kRoomMaxImages; ++j) {
            // Mirroring twice in the same wall would lead back to the parent image.
            if (j == lastWall) continue;
            // The copy carries the positions and walls of all ancestors, which imageVisible needs
            // to trace the path back.
            ImageSource child = images[i];
            const double s = signedDistance(walls[j], child.x[k], child.y[k]);
            // A point at distance s in front of the wall lands at -s behind it, hence the move of
            // 2 * s against the normal.
            child.x[k + 1] = child.x[k] - 2.0 * s * walls[j].nx;
            child.y[k + 1] = child.y[k] - 2.0 * s * walls[j].ny;
            child.walls[k] = j;
            child.order = k + 1;
            images[imageCount++] = child;
        }
    }
    return imageCount;
}

// Where the listener stands and faces: position, source and ear heights, room height, direct distance r0 and the
// unit vector (fx, fy) from the listener towards the source.
struct Listening {
    RoomPoint at;
    double zs, zl, height, r0, fx, fy;
};

Listening listening(RoomPoint src, RoomPoint lis, double H) {
    // The source stands at 1.6 m and the ears at 1.3 m, lowered where needed to stay 0.3 m below
    // the ceiling.
    Listening l{lis, std::min(H - 0.3, 1.6), std::min(H - 0.3, 1.3), H, 0.0, src.x - lis.x, src.y - lis.y};
    const double horizontal = std::sqrt(l.fx * l.fx + l.fy * l.fy);
    // With both at the same spot there is no direction to normalise, so a fixed facing is used.
    if (horizontal < 1e-6) {
        l.fx = 0.0;
        l.fy = -1.0;
    } else {
        l.fx /= horizontal;
        l.fy /= horizontal;
    }
    // The lower limit keeps r0 from becoming 0, which would turn every reflection gain into 0.
    l.r0 = std::max(std::sqrt(horizontal * horizontal + (l.zs - l.zl) * (l.zs - l.zl)), 0.1);
    return l;
}

// Every visible image with each vertical image as a reflection candidate of order 1..3; returns the count.
int gatherCandidates(RoomModel& work, int imageCount, const RoomWall* walls, const Listening& l,
                     const SurfacePowers& powers) {
    const double earCos = std::cos(kEarAngle), earSin = std::sin(kEarAngle);
    const ImageSource* images = work.images.data();
    XorShift32 rng;
    rng.seed(kRoomSeed);
    int candidateCount = 0;
    for (int i = 0; i < imageCount; ++i) {
        const ImageSource& image = images[i];
        const int h = image.order;
        // Order 0 is the source itself, whose floor and ceiling reflections involve no wall.
        const bool visible = h == 0 || imageVisible(image, walls, l.at.x, l.at.y);
        for (int vi = 0; vi < 7; ++vi) {
            // Both numbers are drawn before any skip, so an image keeps its variation when others
            // become hidden or visible.
            const double u1 = rng.nextUnit();
            const double u2 = rng.nextUnit();
            const VerticalImage& v = kVerticalImages[vi];
            // Wall and vertical reflections add up. N = 0 is the direct sound and is left out, as
            // are paths with more than three reflections.
            const int N = h + v.order;
            if (!visible || N < 1 || N > 3 || candidateCount >= kRoomMaxCandidates) continue;
            const double vx = image.x[h] - l.at.x, vy = image.y[h] - l.at.y;
            const double vz = verticalZ(vi, l.zs, l.height) - l.zl;
            const double d = std::max(std::sqrt(vx * vx + vy * vy + vz * vz), 0.1);
            // First reflections keep their exact timing; later ones are stretched or shortened by
            // up to 3 % to break up regular patterns.
            const double k = N == 1 ? kMsPerMetre : (0.97 + 0.06 * u1) * kMsPerMetre;
            // Delays count from the arrival of the direct sound: with d = 10 m and r0 = 3 m a
            // first reflection comes after about 20.4 ms.
            const double base = (d - l.r0) * k;
            const double forward = (vx * l.fx + vy * l.fy) / d;
            const double lateral = (vy * l.fx - vx * l.fy) / d;
            const double a = N == 1 ? 0.5 : 0.45 + 0.1 * u2;
            double surfaces[3];
            for (int b = 0; b < 3; ++b)
                surfaces[b] = powers.wall[b][h] * powers.floor[b][v.floor] * powers.ceiling[b][v.ceiling] *
                              std::exp(-0.05 * kLn10 * d * kAirDbPerMetre[b]);
            ReflectionCandidate& cand = work.candidates[candidateCount];
            for (int ear = 0; ear < 2; ++ear) {
                // Left ear at +55 degrees, right at -55; positive lateral is the listener's left.
                const double side = ear == 0 ? earSin : -earSin;
                const double sigma = ear == 0 ? -1.0 : 1.0;
                // A sound from the left reaches the left ear earlier and the right ear later, at
                // most about 0.25 ms each.
                cand.delayMs[ear] = base + sigma * kEarOffsetMs * lateral;
                // A cardioid aimed at the ear's angle, scaled by r0 / d for the weakening relative
                // to the direct sound. With a = 0.5 it is 1 on the axis and 0 opposite.
                const double g = ((earCos * forward + side * lateral) * a + a) * l.r0 / d;
                for (int b = 0; b < 3; ++b) cand.band[ear][b] = g * surfaces[b];
            }
            cand.order = N;
            // If neither delay is long enough the count stays put, and the next candidate
            // overwrites this entry.
            if (cand.delayMs[0] > kMinTapMs || cand.delayMs[1] > kMinTapMs) ++candidateCount;
        }
    }
    return candidateCount;
}

// Volume, surface and the per-band Eyring decay times, with air absorption, of the floor polygon at height H.
void roomAcoustics(const RoomPoint* points, int n, double H, const std::array<double, 3>& wallAbs,
                   const std::array<double, 3>& floorAbs, const std::array<double, 3>& ceilingAbs,
                   RoomDesign& design) {
    // Sums the cross products of neighbouring corners, which give twice the signed floor area,
    // together with the wall lengths.
    double area2 = 0.0, perimeter = 0.0;
    for (int j = 0; j < n; ++j) {
        const RoomPoint a = points[j], b = points[(j + 1) % n];
        area2 += a.x * b.y - b.x * a.y;
        perimeter += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    }
    const double area = std::fabs(area2) / 2.0;
    design.volume = area * H;
    design.surface = 2.0 * area + perimeter * H;
    for (int b = 0; b < 3; ++b) {
        // Mean absorption, weighted by the area of floor, ceiling and walls.
        const double alpha = ((floorAbs[b] + ceilingAbs[b]) * area + perimeter * H * wallAbs[b]) / design.surface;
        // A room of 5 x 4 x 3 m with 0.05 on all surfaces has 60 m3 and 94 m2, which gives about
        // 1.9 s in the mid band. Capping alpha at 0.99 keeps the logarithm finite.
        const double t = 0.161 * design.volume /
                         std::max(4.0 * kAirAbsorption[b] * design.volume -
                                      design.surface * std::log(1.0 - std::min(alpha, 0.99)),
                                  1e-6);
        design.t60[b] = std::clamp(t, 0.1, 20.0);
    }
}

}

// Runs the steps in their order of dependence. The size limits come first, because plan, positions
// and heights divide by or subtract from these values; NaN becomes 1 m.
RoomDesign RoomModel::build(const VbSettings& settings, RoomModel& work) {
    RoomDesign design;
    const double W = clampValue(settings.roomWidth, 1.0, 100.0);
    const double D = clampValue(settings.roomDepth, 1.0, 100.0);
    const double H = clampValue(settings.roomHeight, 1.0, 50.0);

    RoomPoint points[kRoomMaxPoints] = {};
    RoomWall walls[kRoomMaxPoints];
    const int n = roomFloorPlan(settings.roomShape, W, D, points, walls);
    const RoomPoint src = clampIntoRoom(settings.sourceX, settings.sourceY, W, D, walls, n);
    const RoomPoint lis = clampIntoRoom(settings.listenerX, settings.listenerY, W, D, walls, n);
    const Listening l = listening(src, lis, H);

    const auto wallAbs = materialAbsorption(settings.wallMaterial);
    const auto floorAbs = materialAbsorption(settings.floorMaterial);
    const auto ceilingAbs = materialAbsorption(settings.ceilingMaterial);
    const int imageCount = mirrorImages(src, walls, n, work.images.data());
    const SurfacePowers powers = surfacePowers(wallAbs, floorAbs, ceilingAbs);
    const int candidateCount = gatherCandidates(work, imageCount, walls, l, powers);
    // The ears must be handled one after the other, as both calls refill the same sort index and
    // update spanMs.
    collectTaps(work, candidateCount, 0, design.left, design.spanMs);
    collectTaps(work, candidateCount, 1, design.right, design.spanMs);
    roomAcoustics(points, n, H, wallAbs, floorAbs, ceilingAbs, design);

    design.pointCount = n;
    for (int j = 0; j < n; ++j) {
        design.x[j] = points[j].x;
        design.y[j] = points[j].y;
    }
    design.source = {src.x, src.y, l.zs};
    design.listener = {lis.x, lis.y, l.zl};
    return design;
}

// Allocates a work object on each call; a caller that keeps its own RoomModel can use build
// directly.
RoomDesign designRoom(const VbSettings& settings) {
    const auto work = std::make_unique<RoomModel>();
    return RoomModel::build(settings, *work);
}

}
