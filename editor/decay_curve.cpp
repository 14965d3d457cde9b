/*
 * Builds the JSON object a page draws for the decay display. computeDecayCurve and
 * DecayCurveCache::curve both read the controller's parameters into settings, bring the point
 * count into range, resolve a sample rate and hand the lot to decayCurveFor. That function works
 * from its arguments alone, except under Convolution, where it also asks the controller for the
 * impulse analysis. The cache therefore compares the same inputs plus the impulse selection before
 * it reuses a result.
 */
#include "editor/decay_curve.h"

#include <algorithm>
#include <cmath>

#include "engine/decay_model.h"
#include "engine/filters.h"
#include "engine/early_reflections.h"
#include "engine/reverb_engine.h"
#include "engine/room_design.h"
#include "plugin/controller.h"
#include "plugin/parameter_table.h"
#include "plugin/settings_mapping.h"

namespace PellionVB {

using nlohmann::json;

namespace {

// T60 in seconds reported at every frequency while freeze is on. It is finite because JSON has no
// infinity.
constexpr double kFrozenT60 = 1e9;
// Steps of 1 % from 0 to 100 % inclusive, hence 101 and not 100.
constexpr int kGatePoints = 101;

bool usesRoomDesignerTaps(const VbSettings& s) {
    if (!s.roomDesigner) return false;
    switch (s.algorithm) {
    case VbDsp::kAlgorithmPlate:
    case VbDsp::kAlgorithmRoom:
    case VbDsp::kAlgorithmHall:
    case VbDsp::kAlgorithmChamber:
    case VbDsp::kAlgorithmShimmer: return true;
    default: return false;
    }
}

// Designer taps are passed on with the time and gain the design gives them. Generated taps are
// first stretched by the room size and weighted by the decay.
json earlyReflectionTaps(const VbSettings& s) {
    json taps = json::array();
    if (usesRoomDesignerTaps(s)) {
        const VbDsp::RoomDesign design = VbDsp::designRoom(s);
        for (int32_t i = 0; i < design.left.count; ++i)
            taps.push_back({{"t", design.left.taps[i].ms}, {"g", design.left.taps[i].gain}});
        return taps;
    }
    const int32_t algorithm = s.algorithm == VbDsp::kAlgorithmShimmer ? VbDsp::kAlgorithmHall : s.algorithm;
    const VbDsp::ErTapList list = VbDsp::generateErTaps(algorithm, 0);
    const double scale = VbDsp::erSizeScale(s.size);
    for (int32_t i = 0; i < list.count; ++i) {
        // Tap times are in milliseconds, but decayGainAt gets seconds: a 40 ms tap at scale 1.5
        // lands at 60 ms and is weighted by the decay at 0.06. The sign of the tap's gain is
        // dropped, as only its height is wanted.
        const double t = scale * list.taps[i].ms;
        taps.push_back({{"t", t}, {"g", VbDsp::decayGainAt(t / 1000.0, s.decay) * std::abs(list.taps[i].gain)}});
    }
    return taps;
}

}

VbSettings readSettingsFromController(PellionVBController& controller) {
    NormalizedValues values;
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i)
        values[i] = controller.getParamNormalized(kParameterSpecs[i].id);
    return settingsFromParameters(values);
}

int32_t decayCurvePointCount(const json& params) {
    if (!params.is_array() || params.empty() || !params[0].is_number()) return kDecayCurveDefaultPoints;
    const double v = std::trunc(params[0].get<double>());
    // Clamping happens while the value is still a double, since converting an out-of-range double
    // to int32_t is undefined. 1e12 gives 1024, 20.9 gives 20 and -5 gives 16.
    return static_cast<int32_t>(std::clamp<double>(v, kDecayCurveMinPoints, kDecayCurveMaxPoints));
}

namespace {

// The lower bound also keeps the divisor n - 1 in decayCurveFor above zero.
int32_t pointsInRange(int32_t n) { return std::clamp(n, kDecayCurveMinPoints, kDecayCurveMaxPoints); }

double curveRate(PellionVBController& controller, double sampleRate) {
    if (sampleRate > 0.0) return sampleRate;
    const double reported = controller.getReportedSampleRate();
    return reported > 0.0 ? reported : 48000.0;
}

json decayCurveFor(PellionVBController& controller, const VbSettings& s, int32_t n, double rate, double tempo) {
    const VbDsp::DecayModel model = VbDsp::buildDecayModel(s, rate);
    const VbDsp::BiquadCoefficients highPass = VbDsp::designHighPass(s.lowCut, VbDsp::kButterworthQ, rate);
    const VbDsp::BiquadCoefficients lowPass = VbDsp::designLowPass(s.highCut, VbDsp::kButterworthQ, rate);
    const bool lowCutOn = s.lowCut > 10.001;
    const bool highCutOn = s.highCut < 21997.8;

    json frequencies = json::array();
    json t60 = json::array();
    json cut = json::array();
    for (int32_t i = 0; i < n; ++i) {
        // Equal ratios between neighbours: i = 0 gives 20 Hz and i = n - 1 gives 20 * 1000 = 20000
        // Hz. With 16 points each step multiplies by about 1.585, so the second point is near 31.7
        // Hz.
        const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / (n - 1));
        frequencies.push_back(f);
        t60.push_back(s.freeze ? kFrozenT60 : model.t60At(f));
        double gain = 0.0;
        if (lowCutOn) gain += VbDsp::biquadMagnitudeDb(highPass, f, rate);
        // The low-pass counts only below 0.49 of the rate, as a digital filter's response mirrors
        // above half the rate. At 48000 the limit is 23520 Hz and covers every point; at 32000 it
        // is 15680 Hz.
        if (highCutOn && f < 0.49 * rate) gain += VbDsp::biquadMagnitudeDb(lowPass, f, rate);
        // NaN needs its own test because std::max(NaN, -60.0) returns NaN. Minus infinity is
        // caught by the max.
        cut.push_back(std::isnan(gain) ? -60.0 : std::max(gain, -60.0));
    }

    json result = {
        {"f", std::move(frequencies)},
        {"t60", std::move(t60)},
        {"cut", std::move(cut)},
        {"frozen", s.freeze},
        {"decay", s.decay},
        {"tLow", s.lowMult * s.decay},
        {"tHigh", s.highMult * s.decay},
        {"lowFreq", s.lowFreq},
        {"highFreq", s.highFreq},
        {"erTaps", earlyReflectionTaps(s)},
        {"fs", rate},
    };

    // "kind" tells the reader which extra fields exist: the gate fields, the impulse fields or
    // none.
    if (s.algorithm == VbDsp::kAlgorithmGated) {
        json gate = json::array();
        for (int i = 0; i < kGatePoints; ++i) {
            // The curve runs 15 % past the gate time to show what follows it: a 200 ms gate is
            // drawn to 230 ms in steps of 2.3 ms.
            const double t = s.gateTimeMs * 1.15 * i * 0.01;
            gate.push_back({{"t", t}, {"g", VbDsp::gateEnvelopeAt(t, s.gateTimeMs, s.gateShapeDb)}});
        }
        result["kind"] = "gated";
        result["gate"] = std::move(gate);
        result["gateMs"] = s.gateTimeMs;
    } else if (s.algorithm == VbDsp::kAlgorithmConvolution) {
        VbDsp::ImpulseAnalysis analysis;
        VbDsp::ImpulseStatus status;
        controller.cachedImpulseInfo(analysis, status);
        result["kind"] = "conv";
        result["irSeconds"] = analysis.seconds;
        result["irBands"] = {{"f", analysis.bandFrequencies}, {"t60", analysis.bandT60s}};
        result["irEnv"] = analysis.envelope;
    } else {
        result["kind"] = "decay";
    }

    bool clamped = false;
    result["predelayMs"] =
        VbDsp::effectivePredelayMs(s.predelaySync, s.predelayNote, s.predelayMs, tempo, &clamped);
    result["predelayClamped"] = clamped;
    return result;
}

}

json computeDecayCurve(PellionVBController& controller, int32_t n, double sampleRate) {
    return decayCurveFor(controller, readSettingsFromController(controller), pointsInRange(n),
                         curveRate(controller, sampleRate), controller.getReportedTempo());
}

// The returned reference points at the cache's own member, so a later call with other inputs
// overwrites what it refers to.
const json& DecayCurveCache::curve(PellionVBController& controller, int32_t n) {
    Key key{readSettingsFromController(controller), pointsInRange(n), curveRate(controller, 0.0),
            controller.getReportedTempo(), {}};
    // Only Convolution shows the impulse analysis, so only there does the selection count.
    if (key.settings.algorithm == VbDsp::kAlgorithmConvolution) key.impulse = controller.getImpulseSelection();
    if (!valid || !(key == last)) {
        // The key is stored only after the curve is built. If building throws, the old key and the
        // old result still belong together.
        result = decayCurveFor(controller, key.settings, key.points, key.rate, key.tempo);
        last = std::move(key);
        valid = true;
    }
    return result;
}

}
