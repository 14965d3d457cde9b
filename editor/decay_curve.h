#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/impulse_records.h"
#include "engine/settings.h"

namespace PellionVB {

class PellionVBController;

inline constexpr int32_t kDecayCurveDefaultPoints = 160;
inline constexpr int32_t kDecayCurveMinPoints = 16;
inline constexpr int32_t kDecayCurveMaxPoints = 1024;

// The settings of the controller's current parameter values, read at their full 64 bits.
VbSettings readSettingsFromController(PellionVBController& controller);

// The page's decay display: T60 and cut-filter response over n log-spaced points from 20 Hz to 20 kHz,
// early reflections, predelay, and the gate shape or the impulse analysis. sampleRate 0: the controller's
// reported rate, else 48000.
nlohmann::json computeDecayCurve(PellionVBController& controller, int32_t n, double sampleRate);

// "getDecayCurve" for a page that polls: the last curve again while nothing it is computed from has changed.
class DecayCurveCache {
public:
    const nlohmann::json& curve(PellionVBController& controller, int32_t n);

private:
    struct Key {
        VbSettings settings;
        int32_t points = 0;
        double rate = 0.0;
        double tempo = 0.0;
        VbDsp::ImpulseSelection impulse;
        bool operator==(const Key& other) const {
            return settings == other.settings && points == other.points && rate == other.rate &&
                   tempo == other.tempo && impulse == other.impulse;
        }
    };
    bool valid = false;
    Key last;
    nlohmann::json result;
};

// The point count of a "getDecayCurve" call: its first argument clamped to 16..1024, or the default.
int32_t decayCurvePointCount(const nlohmann::json& params);

}
