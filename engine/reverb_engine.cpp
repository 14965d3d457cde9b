/*
 * Renders stereo reverb in stretches that never cross a control tick, so controls move at tick
 * rate while gains and fades move per sample. Input runs through a DC blocker, the predelay, one
 * or two algorithm slots and the cut filters, then is ducked, widened, mixed with dry and faded to
 * bypass. Settings become targets, and ticks pull the smoothed controls toward them and pass these
 * to the slots. Wet energy and input silence gathered between ticks decide when the wet path is
 * cleared and put to sleep. prepare comes first, since it derives coefficients and lengths from
 * the sample rate.
 */
#include "engine/reverb_engine.h"

#include <cmath>

#include "engine/gains.h"

namespace VbDsp {

namespace {

// Zero slope at both ends keeps a fade from starting or stopping with a kink: 0.25 gives 0.0625 *
// 2.5 = 0.15625. Nothing is clamped, so callers keep x within 0..1.
double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }

// One step of an exponential approach. The snap at the end makes current equal target exactly,
// which later calls and isSteady test for.
void stepGain(SmoothedValue& v, double coefficient) {
    if (v.current == v.target) return;
    v.current += (v.target - v.current) * coefficient;
    if (std::abs(v.target - v.current) < 1e-12) v.current = v.target;
}

// Frequencies, times and multipliers are smoothed as their logarithms, fractions as they are.
enum class Smoothing { kLog, kLinear };

// One smoothed control: the setting it follows, the slot control it feeds (none for the engine's own cut filters)
// and the domain it is smoothed in. Rows in the order of ReverbEngine::Control.
struct ControlSpec {
    ReverbEngine::Control id;
    double VbSettings::*setting;
    double SlotControls::*slot;
    Smoothing domain;
};

using E = ReverbEngine;
// A new control needs an enum entry and a row at the same place. Member pointers let the loops
// below copy settings to controls without naming them one by one.
constexpr std::array<ControlSpec, E::kControlCount> kControlSpecs = {{
    {E::kDecay, &VbSettings::decay, &SlotControls::decay, Smoothing::kLog},
    {E::kLowMult, &VbSettings::lowMult, &SlotControls::lowMult, Smoothing::kLog},
    {E::kLowFreq, &VbSettings::lowFreq, &SlotControls::lowFreq, Smoothing::kLog},
    {E::kHighMult, &VbSettings::highMult, &SlotControls::highMult, Smoothing::kLog},
    {E::kHighFreq, &VbSettings::highFreq, &SlotControls::highFreq, Smoothing::kLog},
    {E::kSize, &VbSettings::size, &SlotControls::size, Smoothing::kLinear},
    {E::kDiffusion, &VbSettings::diffusion, &SlotControls::diffusion, Smoothing::kLinear},
    {E::kModDepth, &VbSettings::modDepth, &SlotControls::modDepth, Smoothing::kLinear},
    {E::kModRate, &VbSettings::modRate, &SlotControls::modRate, Smoothing::kLog},
    {E::kLowCut, &VbSettings::lowCut, nullptr, Smoothing::kLog},
    {E::kHighCut, &VbSettings::highCut, nullptr, Smoothing::kLog},
}};

// Also catches a forgotten last row: it would be zero-filled, and id 0 matches kDecay's index and
// no other.
constexpr bool rowsInControlOrder() {
    for (int i = 0; i < E::kControlCount; ++i)
        if (kControlSpecs[i].id != i) return false;
    return true;
}
static_assert(rowsInControlOrder());

// A power-of-two length lets ring indices wrap with a mask; 24003 gives 32768, and 0 or 1 gives 1.
uint32_t powerOfTwoAtLeast(uint32_t n) {
    uint32_t c = 1;
    while (c < n) c <<= 1;
    return c;
}

}

double effectivePredelayMs(bool sync, int32_t noteIndex, double ms, double tempo, bool* overflowOut) {
    if (sync) {
        // The negated comparison catches NaN along with zero and negative tempos; infinity needs
        // the second test.
        if (!(tempo > 0.0) || !std::isfinite(tempo)) tempo = 120.0;
        // One beat at 120 BPM is 60000 / 120 = 500 ms, and at 100 BPM 600 ms, which is clamped and
        // flagged below. An index outside the table takes its nearest end.
        ms = kPredelayNoteBeats[std::clamp(noteIndex, 0, kPredelayNoteCount - 1)] * 60000.0 / tempo;
    }
    // Tested before the clamp, which would hide the excess. An unsynced time above 500 ms is
    // limited without being flagged.
    if (overflowOut) *overflowOut = sync && ms > 500.0;
    if (ms > 500.0) return 500.0;
    // NaN fails both comparisons and ends as 0, like a negative time.
    if (ms >= 0.0) return ms;
    return 0.0;
}

// The knee spans 3 dB either side of the threshold and its pieces meet: at +3 dB the curve gives
// 36 / 18 = 2, as does 2/3 * 3. Exactly at the threshold the reduction is 9 / 18 = 0.5 dB; 12 dB
// over gives 8 dB.
double duckGainReduction(double overDb, double amountDb) {
    double r;
    if (2.0 * overDb <= -6.0)
        r = 0.0;
    else if (2.0 * overDb >= 6.0)
        r = 2.0 / 3.0 * overDb;
    else
        r = (overDb + 3.0) * (overDb + 3.0) / 18.0;
    return std::min(std::max(amountDb, 0.0), r);
}

void PredelayLine::prepare(double fs) {
    sampleRate = fs > 0.0 ? fs : 48000.0;
    // Half a second plus the sample being written must fit, or the longest delay would read a
    // newer sample. At 48000 Hz this asks for 24003 and gets 32768.
    const uint32_t size = powerOfTwoAtLeast(static_cast<uint32_t>(std::ceil(sampleRate / 2.0)) + 3);
    left.assign(size, 0.0f);
    right.assign(size, 0.0f);
    mask = size - 1;
    // At least 1, because tick divides by it.
    fadeLength = std::max(1, static_cast<int32_t>(std::lround(0.02 * sampleRate)));
    maxDelay = static_cast<int32_t>(std::lround(0.5 * sampleRate));
    reset();
}

// Adopts targetDelay without a fade, since a cleared line has nothing to fade from. A caller
// wanting a new length must set targetDelay first, as resetAfterSleep does.
void PredelayLine::reset() {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    writeIndex = 0;
    currentDelay = nextDelay = targetDelay;
    fading = false;
    fadeCount = 0;
}

void PredelayLine::tick(double l, double r, double& outL, double& outR) {
    // Before prepare there is no buffer, so the input passes undelayed.
    if (left.empty()) {
        outL = l;
        outR = r;
        return;
    }
    const uint32_t w = writeIndex;
    // Writing comes before reading, so a delay of 0 returns the current sample.
    left[w] = static_cast<float>(l);
    right[w] = static_cast<float>(r);
    written = true;
    writeIndex = (w + 1) & mask;
    if (!fading) {
        if (currentDelay == targetDelay) {
            // The unsigned difference may wrap; the mask folds it back into the ring. With w = 2,
            // a delay of 5 and mask 32767, the index is 32765.
            const uint32_t i = (w - static_cast<uint32_t>(currentDelay)) & mask;
            outL = left[i];
            outR = right[i];
            return;
        }
        fading = true;
        // The new length is latched for the whole fade. A target that moves meanwhile waits until
        // the fade ends, when the next call sees the difference and starts another fade.
        nextDelay = targetDelay;
        fadeCount = 0;
    }
    // Counting before weighting makes the last weight exactly 1, so the final faded sample already
    // comes from the new length alone and the hand-over leaves no step.
    fadeCount += 1;
    const double s = smoothstep(static_cast<double>(fadeCount) / fadeLength);
    const uint32_t c = (w - static_cast<uint32_t>(currentDelay)) & mask;
    const uint32_t n = (w - static_cast<uint32_t>(nextDelay)) & mask;
    outL = left[n] * s + left[c] * (1.0 - s);
    outR = right[n] * s + right[c] * (1.0 - s);
    if (fadeCount >= fadeLength) {
        currentDelay = nextDelay;
        fading = false;
    }
}

void PredelayLine::process(double* l, double* r, int32_t n) {
    // The target moves only between calls, so a length that is steady here stays steady for all n
    // samples and the loop below can skip the fade checks. In-place use of tick works because it
    // takes its inputs by value.
    if (left.empty() || fading || currentDelay != targetDelay) {
        for (int32_t j = 0; j < n; ++j) tick(l[j], r[j], l[j], r[j]);
        return;
    }
    // Steady length: write, then read the sample currentDelay back.
    float* bl = left.data();
    float* br = right.data();
    uint32_t w = writeIndex;
    const uint32_t d = static_cast<uint32_t>(currentDelay);
    for (int32_t j = 0; j < n; ++j) {
        bl[w] = static_cast<float>(l[j]);
        br[w] = static_cast<float>(r[j]);
        const uint32_t i = (w - d) & mask;
        l[j] = bl[i];
        r[j] = br[i];
        w = (w + 1) & mask;
    }
    writeIndex = w;
    written = true;
}

double Ducker::tick(double x) {
    if (amountDb > 0.0) {
        // The floor equals what the formula yields at 1e-6, so there is no jump, and it keeps zero
        // and non-finite levels away from the logarithm.
        const double level = std::isfinite(x) && x > 1e-6 ? 20.0 * std::log10(x) : -120.0;
        const double r = duckGainReduction(level - thresholdDb, amountDb);
        const double k = r > reductionDb ? attackCoefficient : releaseCoefficient;
        reductionDb = (reductionDb - r) * k + r;
        if (reductionDb >= 1e-9) return std::pow(10.0, -reductionDb / 20.0);
        reductionDb = 0.0;
        return 1.0;
    }
    // When ducking is switched off during a reduction, the gain recovers at the release rate
    // instead of jumping to 1.
    if (reductionDb > 1e-9) {
        reductionDb *= releaseCoefficient;
        return reductionDb > 0.0 ? std::pow(10.0, -reductionDb / 20.0) : 1.0;
    }
    // An exact zero matters: isSteady compares with 0.
    reductionDb = 0.0;
    return 1.0;
}

void ReverbEngine::prepare(double fs) {
    sampleRate_ = fs > 0.0 ? fs : 48000.0;
    for (auto& slot : slots_) slot.prepare(sampleRate_);
    // Must exist before reset below, which hands it to the slots; later prepares keep the same
    // object.
    if (!roomModel_) roomModel_ = std::make_unique<RoomModel>();
    handover_.prepare(sampleRate_);
    predelay_.prepare(sampleRate_);
    ducker_.sampleRate = sampleRate_;
    // 2 ms attack.
    ducker_.attackCoefficient = std::exp(-500.0 / sampleRate_);
    ducker_.releaseCoefficient = releaseCoefficient(ducker_.releaseMs, sampleRate_);
    ducker_.reductionDb = 0.0;
    // Pole of a 5 Hz DC blocker, about 0.99935 at 48000 Hz.
    dcCoefficient_ = std::exp(-2.0 * kPi * 5.0 / sampleRate_);
    // 10 ms per sample; 20 ms per control tick.
    sampleCoefficient_ = 1.0 - std::exp(-100.0 / sampleRate_);
    controlCoefficient_ = tickSmoothingStep(0.02, sampleRate_);
    // 50 ms, or 2400 samples at 48000 Hz; at least 1 because runSlots divides by it.
    switchLength_ = std::max(1, static_cast<int32_t>(std::lround(0.05 * sampleRate_)));
    // A full bypass fade takes 10 ms: steps of 1/480 at 48000 Hz.
    bypassStep_ = 1.0 / std::max(0.01 * sampleRate_, 1.0);
    sleepHoldTicks_ = std::max(1, static_cast<int32_t>(std::ceil(ticksForSeconds(0.1, sampleRate_))));
    reset();
}

// Smoothed controls, gains and the ducker keep their values, so falling asleep does not disturb
// them.
void ReverbEngine::clearWetPath() {
    for (auto& slot : slots_) resetSlot(slot);
    predelay_.reset();
    for (auto& f : lowCutFilters_) f.reset();
    for (auto& f : highCutFilters_) f.reset();
    dcState_ = {};
    handover_.clearCurrent();
}

void ReverbEngine::reset() {
    clearWetPath();
    ducker_.reductionDb = 0.0;
    handover_.resetFades();
    switching_ = false;
    switchCount_ = 0;
    tickCounter_ = 0;
    // Until processBlock sets this again, setSettings applies changes at once, without smoothing
    // or a slot crossfade.
    running_ = false;
    sleeping_ = false;
    inputSilent_ = true;
    outputSilent_ = false;
    sleepCount_ = 0;
    configureSlot(slots_[activeSlot_], settings_.algorithm);
    updateControlsNow();
}

// While running, plain value changes wait for the next control tick; a new algorithm or Room
// Designer setting starts a crossfade to the other slot.
void ReverbEngine::setSettings(const VbSettings& s) {
    const bool changed = s.algorithm != settings_.algorithm || s.roomDesigner != settings_.roomDesigner;
    settings_ = s;
    if (!running_) {
        configureSlot(slots_[activeSlot_], settings_.algorithm);
        updateControlsNow();
        return;
    }
    if (!changed) return;
    // With two slots, a third algorithm can't join a running crossfade. The incoming slot becomes
    // active at once, and the former one is freed for the new algorithm.
    if (switching_) endSwitchNow();
    // Looked up after endSwitchNow, which swaps the slots' roles.
    AlgorithmSlot& incoming = slots_[1 - activeSlot_];
    configureSlot(incoming, settings_.algorithm);
    resetSlot(incoming);
    applySettingsToSlot(incoming);
    switching_ = true;
    switchCount_ = 0;
}

void ReverbEngine::endSwitchNow() {
    switching_ = false;
    activeSlot_ = 1 - activeSlot_;
}

std::array<double, ReverbEngine::kControlCount> ReverbEngine::controlTargets() const {
    std::array<double, kControlCount> targets{};
    for (const ControlSpec& spec : kControlSpecs) {
        const double v = settings_.*spec.setting;
        // Smoothing logarithms moves by ratios: halfway from 1 to 4 is 2. Such settings must be
        // above 0, because log(0) is minus infinity and smoothing can't return from there.
        targets[spec.id] = spec.domain == Smoothing::kLog ? std::log(v) : v;
    }
    return targets;
}

// Undoes the logarithms of controlTargets using the smoothed values, so controls_ must be up to
// date before this is called. Freeze takes effect unsmoothed.
SlotControls ReverbEngine::slotControls() const {
    SlotControls c;
    for (const ControlSpec& spec : kControlSpecs)
        if (spec.slot)
            c.*spec.slot = spec.domain == Smoothing::kLog ? std::exp(controls_[spec.id]) : controls_[spec.id];
    c.freeze = settings_.freeze;
    return c;
}

void ReverbEngine::updatePredelayTarget() {
    predelayMs_ = effectivePredelayMs(settings_.predelaySync, settings_.predelayNote, settings_.predelayMs, tempo_,
                                     &predelayOverflow_);
    // For example, 18 ms at 48000 Hz is 864 samples.
    const double samples = predelayMs_ * 0.001 * sampleRate_;
    predelay_.targetDelay =
        samples > 0.0 ? std::min(static_cast<int32_t>(std::lround(samples)), predelay_.maxDelay) : 0;
    // Nothing has entered the line yet, so the length can jump.
    if (!predelay_.written) {
        predelay_.currentDelay = predelay_.nextDelay = predelay_.targetDelay;
        predelay_.fading = false;
    }
}

void ReverbEngine::updateTargets() {
    std::array<double, kControlCount> inputs{};
    for (const ControlSpec& spec : kControlSpecs) inputs[spec.id] = settings_.*spec.setting;
    // Spares the logarithms while the settings hold. The stored inputs start with a NaN, which
    // equals nothing, so the first call computes the targets.
    if (!(inputs == targetInputs_)) {
        targetInputs_ = inputs;
        cachedTargets_ = controlTargets();
    }
    mix_.target = std::clamp(settings_.mix, 0.0, 1.0);
    const std::array<double, 3> gains = {settings_.outputDb, settings_.earlyLevelDb, settings_.lateLevelDb};
    if (!(gains == gainInputs_)) {
        gainInputs_ = gains;
        cachedGains_ = {std::pow(10.0, settings_.outputDb / 20.0), dbToGainOrZero(settings_.earlyLevelDb),
                       dbToGainOrZero(settings_.lateLevelDb)};
    }
    outputGain_.target = cachedGains_[0];
    width_.target = std::clamp(settings_.width, 0.0, 2.0);
    earlyGain_.target = cachedGains_[1];
    lateGain_.target = cachedGains_[2];
    updatePredelayTarget();
}

// The order matters: targets, then smoothing, then the slots and filters that read the smoothed
// controls.
void ReverbEngine::controlTick() {
    updateTargets();
    for (int i = 0; i < kControlCount; ++i) {
        controls_[i] += (cachedTargets_[i] - controls_[i]) * controlCoefficient_;
        // Landing exactly on the target lets refreshCutFilters see unchanged cutoffs and skip its
        // redesign.
        if (std::abs(cachedTargets_[i] - controls_[i]) < 1e-9) controls_[i] = cachedTargets_[i];
    }

    applySettingsToSlot(slots_[activeSlot_]);
    if (switching_) applySettingsToSlot(slots_[1 - activeSlot_]);
    refreshCutFilters(false);
    refreshDucker();
    slots_[activeSlot_].copyLateEq();
    if (switching_) slots_[1 - activeSlot_].copyLateEq();
    if (roomCooldown_ > 0) --roomCooldown_;
    if (handover_.nextConvolver && !usesConvolution()) promoteNextConvolver();
    sleepCheck();
    // Presumes silence for the coming period until gatedWetBlock finds a non-zero sample. It must
    // follow sleepCheck, which reads the flag for the period just ended.
    inputSilent_ = true;
}

// Jumps to the targets instead of gliding, for use while nothing is running. Both slots are
// updated, including the idle one.
void ReverbEngine::updateControlsNow() {
    updateTargets();
    controls_ = cachedTargets_;
    for (SmoothedValue* v : {&mix_, &outputGain_, &width_, &earlyGain_, &lateGain_}) v->current = v->target;
    bypassFade_ = settings_.bypass ? 1.0 : 0.0;
    applySettingsToSlot(slots_[0]);
    applySettingsToSlot(slots_[1]);
    refreshCutFilters(true);
    refreshDucker();
}

void ReverbEngine::refreshCutFilters(bool force) {
    const double lc = std::exp(controls_[kLowCut]);
    const double hc = std::exp(controls_[kHighCut]);
    // Force is for reset, where the sample rate may have changed while the cutoffs did not.
    if (!force && lc == lastLowCut_ && hc == lastHighCut_) return;
    lowCutOn_ = lc > 10.001;
    // wetBlock leaves out a filter whose flag is off. At 44100 Hz the high cut drops out from 0.45
    // * 44100 = 19845 Hz upward.
    highCutOn_ = hc < 21997.8 && hc < 0.45 * sampleRate_;
    const BiquadCoefficients low = designHighPass(lc, kButterworthQ, sampleRate_);
    const BiquadCoefficients high = designLowPass(hc, kButterworthQ, sampleRate_);
    for (auto& f : lowCutFilters_) f.setCoefficients(low);
    for (auto& f : highCutFilters_) f.setCoefficients(high);
    lastLowCut_ = lc;
    lastHighCut_ = hc;
}

void ReverbEngine::refreshDucker() {
    ducker_.amountDb = settings_.duckAmountDb;
    ducker_.thresholdDb = settings_.duckThresholdDb;
    ducker_.releaseMs = settings_.duckReleaseMs;
    ducker_.releaseCoefficient = releaseCoefficient(ducker_.releaseMs, sampleRate_);
}

void ReverbEngine::sleepCheck() {
    double energy = std::max(wetEnergyPeak_, slots_[activeSlot_].takeEnergy(handover_));
    if (switching_) energy = std::max(energy, slots_[1 - activeSlot_].takeEnergy(handover_));
    wetEnergyPeak_ = 0.0;
    // Energy is squared amplitude, so 1e-15 lies at -150 dB.
    const bool quiet = inputSilent_ && energy < 1e-15;
    if (!sleeping_ && quiet && !settings_.freeze && running_) {
        // Counts silent ticks for longer than the predelay, because sound still inside the delay
        // line does not show in the wet energy. With 18 ms of predelay the wait is about 0.218 s
        // plus the 0.1 s hold.
        ++sleepCount_;
        // The predelay and 0.2 s; the margin keeps ceil from rounding a whole number of ticks up by one.
        const double delayTicks =
            std::ceil(ticksForSeconds(predelayMs_ * 0.001 + 0.2, sampleRate_) - 1e-9) + sleepHoldTicks_;
        if (sleepCount_ >= delayTicks) resetAfterSleep();
    } else if (!quiet) {
        // Sound starts the count again. A quiet tick under freeze neither advances nor clears it.
        sleepCount_ = 0;
    }
}

void ReverbEngine::resetAfterSleep() {
    sleeping_ = true;
    sleepCount_ = 0;
    // Comes before the clearing, because the predelay's reset adopts whatever targetDelay holds.
    updatePredelayTarget();
    clearWetPath();
    // With both slots cleared there is nothing left to crossfade, so the incoming slot simply
    // takes over.
    if (switching_) endSwitchNow();
}

void ReverbEngine::wetBlock(const float* inL, const float* inR, int32_t n, double* wL, double* wR) {
    alignas(16) double dL[kEngineBlock], dR[kEngineBlock], eg[kEngineBlock], lg[kEngineBlock];
    const double R = dcCoefficient_;
    for (int32_t j = 0; j < n; ++j) {
        const double xL = inL[j], xR = inR[j];
        // The output is the change in input plus R times the last output, so a constant offset
        // decays to 0.
        const double yL = xL - dcState_[0] + R * dcState_[2];
        const double yR = xR - dcState_[1] + R * dcState_[3];
        dcState_ = {xL, xR, yL, yR};
        dL[j] = yL;
        dR[j] = yR;
        // The level gains are stepped here, once per sample, so that during a switch both slots
        // receive the same curves.
        stepGain(earlyGain_, sampleCoefficient_);
        stepGain(lateGain_, sampleCoefficient_);
        eg[j] = earlyGain_.current;
        lg[j] = lateGain_.current;
    }
    predelay_.process(dL, dR, n);
    runSlots(dL, dR, eg, lg, n, wL, wR);

    if (lowCutOn_ && highCutOn_)
        stereoCascade(lowCutFilters_[0], lowCutFilters_[1], &highCutFilters_[0], &highCutFilters_[1], wL, wR, n);
    else if (lowCutOn_)
        stereoCascade(lowCutFilters_[0], lowCutFilters_[1], nullptr, nullptr, wL, wR, n);
    else if (highCutOn_)
        stereoCascade(highCutFilters_[0], highCutFilters_[1], nullptr, nullptr, wL, wR, n);
    // The peak builds up over several calls until sleepCheck takes and clears it.
    for (int32_t j = 0; j < n; ++j) wetEnergyPeak_ = std::max(wetEnergyPeak_, wL[j] * wL[j] + wR[j] * wR[j]);
}

void ReverbEngine::runSlots(const double* dL, const double* dR, const double* eg, const double* lg, int32_t n,
                            double* wL, double* wR) {
    for (int32_t j = 0; j < n;) {
        AlgorithmSlot& active = slots_[activeSlot_];
        if (!switching_) {
            active.processBlock(dL + j, dR + j, n - j, eg + j, lg + j, wL + j, wR + j, handover_);
            break;
        }
        AlgorithmSlot& incoming = slots_[1 - activeSlot_];
        // Stops at the end of the crossfade. With 10 crossfade samples left and 32 to render, 10
        // are crossfaded and the next pass plays 22 from the new slot alone.
        const int32_t m = std::min(n - j, switchLength_ - switchCount_);
        if (active.mode() == SlotMode::kConvolution && incoming.mode() == SlotMode::kConvolution) {
            // Both slots play the one shared convolver, so the switch cannot be heard; run it once.
            active.processBlock(dL + j, dR + j, m, eg + j, lg + j, wL + j, wR + j, handover_);
        } else {
            alignas(16) double sL[kEngineBlock], sR[kEngineBlock];
            alignas(16) double oL[kEngineBlock], oR[kEngineBlock], nL[kEngineBlock], nR[kEngineBlock];
            for (int32_t t = 0; t < m; ++t) {
                // The incoming slot's input is faded in as well, so its reverb does not start on a
                // sudden edge.
                const double s = smoothstep(static_cast<double>(switchCount_ + t + 1) / switchLength_);
                sL[t] = s * dL[j + t];
                sR[t] = s * dR[j + t];
            }
            active.processBlock(dL + j, dR + j, m, eg + j, lg + j, oL, oR, handover_);
            incoming.processBlock(sL, sR, m, eg + j, lg + j, nL, nR, handover_);
            for (int32_t t = 0; t < m; ++t) {
                const double a = static_cast<double>(switchCount_ + t + 1) / switchLength_;
                // The squares of the two weights add up to 1, which holds the power of unrelated
                // signals steady; halfway both are about 0.707.
                const double c = std::cos(a * kPi / 2.0), si = std::sin(a * kPi / 2.0);
                wL[j + t] = c * oL[t] + si * nL[t];
                wR[j + t] = c * oR[t] + si * nR[t];
            }
        }
        switchCount_ += m;
        j += m;
        if (switchCount_ >= switchLength_) {
            switching_ = false;
            activeSlot_ = 1 - activeSlot_;
            // The reference still names the outgoing slot, although activeSlot_ has already moved
            // on.
            resetSlot(active);
        }
    }
}

void ReverbEngine::processBlock(const float* inL, const float* inR, const float* sideL, const float* sideR,
                                float* outL, float* outR, int32_t n, float* wetLevelOut, float* duckOut) {
    bool allZero = true;
    for (int32_t i0 = 0; i0 < n;) {
        if (tickCounter_ == 0) controlTick();
        // tickCounter_ carries over between calls, so ticks fall every kEngineBlock samples
        // whatever the caller's block size. The limit also keeps len within the local buffers.
        const int32_t len = std::min(n - i0, kEngineBlock - tickCounter_);
        tickCounter_ = (tickCounter_ + len) % kEngineBlock;
        running_ = true;

        alignas(16) double wetLeft[kEngineBlock], wetRight[kEngineBlock];
        gatedWetBlock(inL + i0, inR + i0, len, wetLeft, wetRight);
        const bool silent =
            isSteady(wetLevelOut || duckOut)
                ? mixSteady(inL + i0, inR + i0, wetLeft, wetRight, len, outL + i0, outR + i0)
                : mixOutput(inL + i0, inR + i0, sideL ? sideL + i0 : nullptr, sideR ? sideR + i0 : nullptr, wetLeft,
                            wetRight, len, outL + i0, outR + i0, wetLevelOut ? wetLevelOut + i0 : nullptr,
                            duckOut ? duckOut + i0 : nullptr);
        allZero = allZero && silent;
        i0 += len;
    }
    // Zero samples alone are not enough: a tail may still be sounding unless the engine is asleep
    // too.
    outputSilent_ = allZero && sleeping_;
}

void ReverbEngine::gatedWetBlock(const float* inL, const float* inR, int32_t len, double* wetLeft,
                                 double* wetRight) {
    // Until the first non-zero sample a sleeping engine leaves its wet path untouched.
    int32_t first = 0;
    while (first < len && inL[first] == 0.0f && inR[first] == 0.0f) ++first;
    if (first < len) inputSilent_ = false;
    // Must read sleeping_ before the next line clears it. Asleep, with 16 samples and the first
    // non-zero at index 5, 5 zeros are written and wetBlock renders 11.
    const int32_t wetStart = sleeping_ ? first : 0;
    if (first < len) sleeping_ = false;
    for (int32_t j = 0; j < wetStart; ++j) wetLeft[j] = wetRight[j] = 0.0;
    if (wetStart < len)
        wetBlock(inL + wetStart, inR + wetStart, len - wetStart, wetLeft + wetStart, wetRight + wetStart);
}

// The comparisons are exact, so a gain still creeping toward its target keeps mixOutput in use.
bool ReverbEngine::isSteady(bool meters) const {
    return ducker_.amountDb <= 0.0 && ducker_.reductionDb == 0.0 && !settings_.bypass && bypassFade_ == 0.0 &&
           width_.current == width_.target && mix_.current == mix_.target &&
           outputGain_.current == outputGain_.target && !meters;
}

bool ReverbEngine::mixSteady(const float* inL, const float* inR, const double* wetLeft, const double* wetRight,
                             int32_t len, float* outL, float* outR) {
    bool allZero = true;
    const double w = width_.current, mx = mix_.current, og = outputGain_.current;
    for (int32_t j = 0; j < len; ++j) {
        // Both inputs are read before either output is written, so the output buffers may be the
        // input buffers.
        const double xL = inL[j], xR = inR[j];
        const double wL = wetLeft[j], wR = wetRight[j];
        // Mid and side halves, with width scaling the side: wet samples 1 and 0.5 give 0.75 and
        // 0.25, which return unchanged at width 1 and become 0.75 on both sides at width 0.
        const double m = (wL + wR) / 2.0;
        const double s = (wL - wR) / 2.0 * w;
        const double oL = ((1.0 - mx) * xL + mx * (m + s)) * og;
        const double oR = ((1.0 - mx) * xR + mx * (m - s)) * og;
        const float fL = static_cast<float>(oL), fR = static_cast<float>(oR);
        outL[j] = fL;
        outR[j] = fR;
        allZero = allZero && fL == 0.0f && fR == 0.0f;
    }
    return allZero;
}

bool ReverbEngine::mixOutput(const float* inL, const float* inR, const float* sideL, const float* sideR,
                             const double* wetLeft, const double* wetRight, int32_t len, float* outL, float* outR,
                             float* wetLevelOut, float* duckOut) {
    bool allZero = true;
    for (int32_t j = 0; j < len; ++j) {
        const double xL = inL[j], xR = inR[j];
        const double wL = wetLeft[j], wR = wetRight[j];

        double level = 0.0;
        // Source 0 ducks from the engine's own input, any other value from the side-chain. Without
        // a side-chain the level stays 0 and the reduction is released.
        if (settings_.duckSource == 0)
            level = std::max(std::abs(xL), std::abs(xR));
        else if (sideL)
            level = std::max(std::abs(static_cast<double>(sideL[j])),
                             std::abs(static_cast<double>(sideR ? sideR[j] : sideL[j])));
        const double g = ducker_.tick(level);

        width_.current += (width_.target - width_.current) * sampleCoefficient_;
        mix_.current += (mix_.target - mix_.current) * sampleCoefficient_;
        outputGain_.current += (outputGain_.target - outputGain_.current) * sampleCoefficient_;

        // The ducking gain scales the wet signal alone; dry is added later at its own level.
        const double m = g * (wL + wR) / 2.0;
        const double s = g * (wL - wR) / 2.0 * width_.current;
        const double wetL = m + s, wetR = m - s;

        // Exponential steps only approach the ends, so the snap removes the last trace of dry at
        // full mix or of wet at zero mix.
        if (mix_.target >= 1.0 && std::abs(mix_.current - 1.0) < 1e-9)
            mix_.current = 1.0;
        else if (mix_.target <= 0.0 && mix_.current < 1e-9)
            mix_.current = 0.0;
        if (std::abs(outputGain_.current - outputGain_.target) < 1e-12) outputGain_.current = outputGain_.target;

        double oL = ((1.0 - mix_.current) * xL + mix_.current * wetL) * outputGain_.current;
        double oR = ((1.0 - mix_.current) * xR + mix_.current * wetR) * outputGain_.current;

        bypassFade_ =
            settings_.bypass ? std::min(bypassFade_ + bypassStep_, 1.0) : std::max(bypassFade_ - bypassStep_, 0.0);
        // Full bypass copies the input, leaving out mix and output gain; during the fade the
        // output is a linear blend of the two.
        if (bypassFade_ >= 1.0) {
            oL = xL;
            oR = xR;
        } else if (bypassFade_ > 0.0) {
            oL += (xL - oL) * bypassFade_;
            oR += (xR - oR) * bypassFade_;
        }

        const float fL = static_cast<float>(oL), fR = static_cast<float>(oR);
        outL[j] = fL;
        outR[j] = fR;
        allZero = allZero && fL == 0.0f && fR == 0.0f;
        // Measured after ducking and width but before mix and output gain.
        if (wetLevelOut) wetLevelOut[j] = static_cast<float>(std::max(std::abs(wetL), std::abs(wetR)));
        if (duckOut) duckOut[j] = static_cast<float>(ducker_.reductionDb);
    }
    return allZero;
}

void ReverbEngine::applySettingsToSlot(AlgorithmSlot& slot) {
    RoomBuildContext room{roomModel_.get(), roomCooldown_, running_};
    slot.applySettings(slotControls(), settings_, room);
}

// During a crossfade the incoming slot counts too, as it is already playing.
bool ReverbEngine::usesConvolution() const {
    return slots_[activeSlot_].mode() == SlotMode::kConvolution ||
           (switching_ && slots_[1 - activeSlot_].mode() == SlotMode::kConvolution);
}

}
