#include "engine/reverb_engine.h"

#include <cmath>

#include "engine/gains.h"

namespace VbDsp {

namespace {

double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }

void stepGain(SmoothedValue& v, double coefficient) {
    if (v.current == v.target) return;
    v.current += (v.target - v.current) * coefficient;
    if (std::abs(v.target - v.current) < 1e-12) v.current = v.target;
}

uint32_t powerOfTwoAtLeast(uint32_t n) {
    uint32_t c = 1;
    while (c < n) c <<= 1;
    return c;
}

}

double effectivePredelayMs(bool sync, int32_t noteIndex, double ms, double tempo, bool* overflowOut) {
    if (sync) {
        if (!(tempo > 0.0) || !std::isfinite(tempo)) tempo = 120.0;
        ms = kPredelayNoteBeats[std::clamp(noteIndex, 0, kPredelayNoteCount - 1)] * 60000.0 / tempo;
    }
    if (overflowOut) *overflowOut = sync && ms > 500.0;
    if (ms > 500.0) return 500.0;
    if (ms >= 0.0) return ms;
    return 0.0;
}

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
    const uint32_t size = powerOfTwoAtLeast(static_cast<uint32_t>(std::ceil(sampleRate / 2.0)) + 3);
    left.assign(size, 0.0f);
    right.assign(size, 0.0f);
    mask = size - 1;
    fadeLength = std::max(1, static_cast<int32_t>(std::lround(0.02 * sampleRate)));
    maxDelay = static_cast<int32_t>(std::lround(0.5 * sampleRate));
    reset();
}

void PredelayLine::reset() {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    writeIndex = 0;
    currentDelay = nextDelay = targetDelay;
    fading = false;
    fadeCount = 0;
}

void PredelayLine::tick(double l, double r, double& outL, double& outR) {
    if (left.empty()) {
        outL = l;
        outR = r;
        return;
    }
    const uint32_t w = writeIndex;
    left[w] = static_cast<float>(l);
    right[w] = static_cast<float>(r);
    written = true;
    writeIndex = (w + 1) & mask;
    if (!fading) {
        if (currentDelay == targetDelay) {
            const uint32_t i = (w - static_cast<uint32_t>(currentDelay)) & mask;
            outL = left[i];
            outR = right[i];
            return;
        }
        fading = true;
        nextDelay = targetDelay;
        fadeCount = 0;
    }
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
        const double level = std::isfinite(x) && x > 1e-6 ? 20.0 * std::log10(x) : -120.0;
        const double r = duckGainReduction(level - thresholdDb, amountDb);
        const double k = r > reductionDb ? attackCoefficient : releaseCoefficient;
        reductionDb = (reductionDb - r) * k + r;
        if (reductionDb >= 1e-9) return std::pow(10.0, -reductionDb / 20.0);
        reductionDb = 0.0;
        return 1.0;
    }
    if (reductionDb > 1e-9) {
        reductionDb *= releaseCoefficient;
        return reductionDb > 0.0 ? std::pow(10.0, -reductionDb / 20.0) : 1.0;
    }
    reductionDb = 0.0;
    return 1.0;
}

void ReverbEngine::prepare(double fs) {
    sampleRate = fs > 0.0 ? fs : 48000.0;
    for (auto& slot : slots) prepareSlot(slot);
    if (!roomModel) roomModel = std::make_unique<RoomModel>();
    convolverFadeStep = 1.0 / std::max(0.01 * sampleRate, 1.0);
    predelay.prepare(sampleRate);
    ducker.sampleRate = sampleRate;
    // 2 ms attack.
    ducker.attackCoefficient = std::exp(-500.0 / sampleRate);
    ducker.releaseCoefficient = releaseCoefficient(ducker.releaseMs, sampleRate);
    ducker.reductionDb = 0.0;
    dcCoefficient = std::exp(-2.0 * kPi * 5.0 / sampleRate);
    // 10 ms per sample; 20 ms per control tick, exp(-tickSeconds / 0.02).
    sampleCoefficient = 1.0 - std::exp(-100.0 / sampleRate);
    controlCoefficient = 1.0 - std::exp(-1600.0 / sampleRate);
    switchLength = std::max(1, static_cast<int32_t>(std::lround(0.05 * sampleRate)));
    bypassStep = 1.0 / std::max(0.01 * sampleRate, 1.0);
    sleepHoldTicks = std::max(1, static_cast<int32_t>(std::ceil(ticksForSeconds(0.1, sampleRate))));
    reset();
}

void ReverbEngine::clearWetPath() {
    for (auto& slot : slots) resetSlot(slot);
    predelay.reset();
    for (auto& f : lowCutFilters) f.reset();
    for (auto& f : highCutFilters) f.reset();
    dcState = {};
    if (currentConvolver) currentConvolver->reset();
}

void ReverbEngine::reset() {
    clearWetPath();
    ducker.reductionDb = 0.0;
    convolverFadeOut = convolverFadeIn = 1.0;
    switching = false;
    switchCount = 0;
    tickCounter = 0;
    running = false;
    sleeping = false;
    inputSilent = true;
    outputSilent = false;
    sleepCount = 0;
    configureSlot(slots[activeSlot], settings.algorithm);
    updateControlsNow();
}

void ReverbEngine::setSettings(const VbSettings& s) {
    const bool changed = s.algorithm != settings.algorithm || s.roomDesigner != settings.roomDesigner;
    settings = s;
    if (!running) {
        configureSlot(slots[activeSlot], settings.algorithm);
        updateControlsNow();
        return;
    }
    if (!changed) return;
    if (switching) endSwitchNow();
    AlgorithmSlot& incoming = slots[1 - activeSlot];
    configureSlot(incoming, settings.algorithm);
    resetSlot(incoming);
    applySettingsToSlot(incoming);
    switching = true;
    switchCount = 0;
}

void ReverbEngine::endSwitchNow() {
    switching = false;
    activeSlot = 1 - activeSlot;
}

std::array<double, ReverbEngine::kControlCount> ReverbEngine::controlTargets() const {
    return {std::log(settings.decay),   std::log(settings.lowMult),  std::log(settings.lowFreq),
            std::log(settings.highMult), std::log(settings.highFreq), settings.size,
            settings.diffusion,          settings.modDepth,          std::log(settings.modRate),
            std::log(settings.lowCut),   std::log(settings.highCut)};
}

SlotControls ReverbEngine::slotControls() const {
    SlotControls c;
    c.decay = std::exp(controls[kDecay]);
    c.lowMult = std::exp(controls[kLowMult]);
    c.lowFreq = std::exp(controls[kLowFreq]);
    c.highMult = std::exp(controls[kHighMult]);
    c.highFreq = std::exp(controls[kHighFreq]);
    c.size = controls[kSize];
    c.diffusion = controls[kDiffusion];
    c.modDepth = controls[kModDepth];
    c.modRate = std::exp(controls[kModRate]);
    c.freeze = settings.freeze;
    return c;
}

void ReverbEngine::updatePredelayTarget() {
    predelayMs = effectivePredelayMs(settings.predelaySync, settings.predelayNote, settings.predelayMs, tempo,
                                     &predelayOverflow);
    const double samples = predelayMs * 0.001 * sampleRate;
    predelay.targetDelay =
        samples > 0.0 ? std::min(static_cast<int32_t>(std::lround(samples)), predelay.maxDelay) : 0;
    if (!predelay.written) {
        predelay.currentDelay = predelay.nextDelay = predelay.targetDelay;
        predelay.fading = false;
    }
}

void ReverbEngine::updateTargets() {
    const std::array<double, kControlCount> inputs = {settings.decay,    settings.lowMult,   settings.lowFreq,
                                                      settings.highMult, settings.highFreq,  settings.size,
                                                      settings.diffusion, settings.modDepth, settings.modRate,
                                                      settings.lowCut,   settings.highCut};
    if (!(inputs == targetInputs)) {
        targetInputs = inputs;
        cachedTargets = controlTargets();
    }
    mix.target = std::clamp(settings.mix, 0.0, 1.0);
    const std::array<double, 3> gains = {settings.outputDb, settings.earlyLevelDb, settings.lateLevelDb};
    if (!(gains == gainInputs)) {
        gainInputs = gains;
        cachedGains = {std::pow(10.0, settings.outputDb / 20.0), dbToGainOrZero(settings.earlyLevelDb),
                       dbToGainOrZero(settings.lateLevelDb)};
    }
    outputGain.target = cachedGains[0];
    width.target = std::clamp(settings.width, 0.0, 2.0);
    earlyGain.target = cachedGains[1];
    lateGain.target = cachedGains[2];
    updatePredelayTarget();
}

void ReverbEngine::controlTick() {
    updateTargets();
    for (int i = 0; i < kControlCount; ++i) {
        controls[i] += (cachedTargets[i] - controls[i]) * controlCoefficient;
        if (std::abs(cachedTargets[i] - controls[i]) < 1e-9) controls[i] = cachedTargets[i];
    }

    applySettingsToSlot(slots[activeSlot]);
    if (switching) applySettingsToSlot(slots[1 - activeSlot]);
    refreshCutFilters(false);
    refreshDucker();
    copyLateEq(slots[activeSlot]);
    if (switching) copyLateEq(slots[1 - activeSlot]);
    if (roomCooldown > 0) --roomCooldown;
    if (nextConvolver && !usesConvolution()) promoteNextConvolver();
    sleepCheck();
    inputSilent = true;
}

void ReverbEngine::updateControlsNow() {
    updateTargets();
    controls = cachedTargets;
    for (SmoothedValue* v : {&mix, &outputGain, &width, &earlyGain, &lateGain}) v->current = v->target;
    bypassFade = settings.bypass ? 1.0 : 0.0;
    applySettingsToSlot(slots[0]);
    applySettingsToSlot(slots[1]);
    refreshCutFilters(true);
    refreshDucker();
}

void ReverbEngine::refreshCutFilters(bool force) {
    const double lc = std::exp(controls[kLowCut]);
    const double hc = std::exp(controls[kHighCut]);
    if (!force && lc == lastLowCut && hc == lastHighCut) return;
    lowCutOn = lc > 10.001;
    highCutOn = hc < 21997.8 && hc < 0.45 * sampleRate;
    const BiquadCoefficients low = designHighPass(lc, kButterworthQ, sampleRate);
    const BiquadCoefficients high = designLowPass(hc, kButterworthQ, sampleRate);
    for (auto& f : lowCutFilters) f.setCoefficients(low);
    for (auto& f : highCutFilters) f.setCoefficients(high);
    lastLowCut = lc;
    lastHighCut = hc;
}

void ReverbEngine::refreshDucker() {
    ducker.amountDb = settings.duckAmountDb;
    ducker.thresholdDb = settings.duckThresholdDb;
    ducker.releaseMs = settings.duckReleaseMs;
    ducker.releaseCoefficient = releaseCoefficient(ducker.releaseMs, sampleRate);
}

void ReverbEngine::sleepCheck() {
    double energy = std::max(wetEnergyPeak, takeSlotEnergy(slots[activeSlot]));
    if (switching) energy = std::max(energy, takeSlotEnergy(slots[1 - activeSlot]));
    wetEnergyPeak = 0.0;
    const bool quiet = inputSilent && energy < 1e-15;
    if (!sleeping && quiet && !settings.freeze && running) {
        ++sleepCount;
        // The predelay and 0.2 s; the margin keeps ceil from rounding a whole number of ticks up by one.
        const double delayTicks = std::ceil((predelayMs * 3.125e-5 + 0.00625) * sampleRate - 1e-9) + sleepHoldTicks;
        if (sleepCount >= delayTicks) resetAfterSleep();
    } else if (!quiet) {
        sleepCount = 0;
    }
}

void ReverbEngine::resetAfterSleep() {
    sleeping = true;
    sleepCount = 0;
    updatePredelayTarget();
    clearWetPath();
    if (switching) endSwitchNow();
}

void ReverbEngine::wetBlock(const float* inL, const float* inR, int32_t n, double* wL, double* wR) {
    alignas(16) double dL[kEngineBlock], dR[kEngineBlock], eg[kEngineBlock], lg[kEngineBlock];
    const double R = dcCoefficient;
    for (int32_t j = 0; j < n; ++j) {
        const double xL = inL[j], xR = inR[j];
        const double yL = xL - dcState[0] + R * dcState[2];
        const double yR = xR - dcState[1] + R * dcState[3];
        dcState = {xL, xR, yL, yR};
        dL[j] = yL;
        dR[j] = yR;
        stepGain(earlyGain, sampleCoefficient);
        stepGain(lateGain, sampleCoefficient);
        eg[j] = earlyGain.current;
        lg[j] = lateGain.current;
    }
    predelay.process(dL, dR, n);

    for (int32_t j = 0; j < n;) {
        AlgorithmSlot& active = slots[activeSlot];
        if (!switching) {
            processSlotBlock(active, dL + j, dR + j, n - j, eg + j, lg + j, wL + j, wR + j);
            break;
        }
        AlgorithmSlot& incoming = slots[1 - activeSlot];
        const int32_t m = std::min(n - j, switchLength - switchCount);
        if (active.mode == SlotMode::kConvolution && incoming.mode == SlotMode::kConvolution) {
            // Both slots play the one shared convolver, so the switch cannot be heard; run it once.
            processSlotBlock(active, dL + j, dR + j, m, eg + j, lg + j, wL + j, wR + j);
        } else {
            alignas(16) double sL[kEngineBlock], sR[kEngineBlock];
            alignas(16) double oL[kEngineBlock], oR[kEngineBlock], nL[kEngineBlock], nR[kEngineBlock];
            for (int32_t t = 0; t < m; ++t) {
                const double s = smoothstep(static_cast<double>(switchCount + t + 1) / switchLength);
                sL[t] = s * dL[j + t];
                sR[t] = s * dR[j + t];
            }
            processSlotBlock(active, dL + j, dR + j, m, eg + j, lg + j, oL, oR);
            processSlotBlock(incoming, sL, sR, m, eg + j, lg + j, nL, nR);
            for (int32_t t = 0; t < m; ++t) {
                const double a = static_cast<double>(switchCount + t + 1) / switchLength;
                const double c = std::cos(a * kPi / 2.0), si = std::sin(a * kPi / 2.0);
                wL[j + t] = c * oL[t] + si * nL[t];
                wR[j + t] = c * oR[t] + si * nR[t];
            }
        }
        switchCount += m;
        j += m;
        if (switchCount >= switchLength) {
            switching = false;
            activeSlot = 1 - activeSlot;
            resetSlot(active);
        }
    }

    if (lowCutOn && highCutOn)
        stereoCascade(lowCutFilters[0], lowCutFilters[1], &highCutFilters[0], &highCutFilters[1], wL, wR, n);
    else if (lowCutOn)
        stereoCascade(lowCutFilters[0], lowCutFilters[1], nullptr, nullptr, wL, wR, n);
    else if (highCutOn)
        stereoCascade(highCutFilters[0], highCutFilters[1], nullptr, nullptr, wL, wR, n);
    for (int32_t j = 0; j < n; ++j) wetEnergyPeak = std::max(wetEnergyPeak, wL[j] * wL[j] + wR[j] * wR[j]);
}

void ReverbEngine::processBlock(const float* inL, const float* inR, const float* sideL, const float* sideR,
                                float* outL, float* outR, int32_t n, float* wetLevelOut, float* duckOut) {
    bool allZero = true;
    for (int32_t i0 = 0; i0 < n;) {
        if (tickCounter == 0) controlTick();
        const int32_t len = std::min(n - i0, kEngineBlock - tickCounter);
        tickCounter = (tickCounter + len) % kEngineBlock;
        running = true;

        // Until the first non-zero sample a sleeping engine leaves its wet path untouched.
        int32_t first = 0;
        while (first < len && inL[i0 + first] == 0.0f && inR[i0 + first] == 0.0f) ++first;
        if (first < len) inputSilent = false;
        const int32_t wetStart = sleeping ? first : 0;
        if (first < len) sleeping = false;
        alignas(16) double wetLeft[kEngineBlock], wetRight[kEngineBlock];
        for (int32_t j = 0; j < wetStart; ++j) wetLeft[j] = wetRight[j] = 0.0;
        if (wetStart < len)
            wetBlock(inL + i0 + wetStart, inR + i0 + wetStart, len - wetStart, wetLeft + wetStart, wetRight + wetStart);

        // With the ducker idle, no bypass fade and every smoothed gain at its target, a sample's output is the
        // same plain mix of dry and wet as below, without the steps that would leave their values unchanged.
        const bool steady = ducker.amountDb <= 0.0 && ducker.reductionDb == 0.0 && !settings.bypass &&
                            bypassFade == 0.0 && width.current == width.target && mix.current == mix.target &&
                            outputGain.current == outputGain.target && !wetLevelOut && !duckOut;
        if (steady) {
            const double w = width.current, mx = mix.current, og = outputGain.current;
            for (int32_t j = 0; j < len; ++j) {
                const int32_t i = i0 + j;
                const double xL = inL[i], xR = inR[i];
                const double wL = wetLeft[j], wR = wetRight[j];
                const double m = (wL + wR) / 2.0;
                const double s = (wL - wR) / 2.0 * w;
                const double oL = ((1.0 - mx) * xL + mx * (m + s)) * og;
                const double oR = ((1.0 - mx) * xR + mx * (m - s)) * og;
                const float fL = static_cast<float>(oL), fR = static_cast<float>(oR);
                outL[i] = fL;
                outR[i] = fR;
                allZero = allZero && fL == 0.0f && fR == 0.0f;
            }
            i0 += len;
            continue;
        }
        for (int32_t j = 0; j < len; ++j) {
            const int32_t i = i0 + j;
            const double xL = inL[i], xR = inR[i];
            const double wL = wetLeft[j], wR = wetRight[j];

            double level = 0.0;
            if (settings.duckSource == 0)
                level = std::max(std::abs(xL), std::abs(xR));
            else if (sideL)
                level = std::max(std::abs(static_cast<double>(sideL[i])),
                                 std::abs(static_cast<double>(sideR ? sideR[i] : sideL[i])));
            const double g = ducker.tick(level);

            width.current += (width.target - width.current) * sampleCoefficient;
            mix.current += (mix.target - mix.current) * sampleCoefficient;
            outputGain.current += (outputGain.target - outputGain.current) * sampleCoefficient;

            const double m = g * (wL + wR) / 2.0;
            const double s = g * (wL - wR) / 2.0 * width.current;
            const double wetL = m + s, wetR = m - s;

            if (mix.target >= 1.0 && std::abs(mix.current - 1.0) < 1e-9)
                mix.current = 1.0;
            else if (mix.target <= 0.0 && mix.current < 1e-9)
                mix.current = 0.0;
            if (std::abs(outputGain.current - outputGain.target) < 1e-12) outputGain.current = outputGain.target;

            double oL = ((1.0 - mix.current) * xL + mix.current * wetL) * outputGain.current;
            double oR = ((1.0 - mix.current) * xR + mix.current * wetR) * outputGain.current;

            bypassFade =
                settings.bypass ? std::min(bypassFade + bypassStep, 1.0) : std::max(bypassFade - bypassStep, 0.0);
            if (bypassFade >= 1.0) {
                oL = xL;
                oR = xR;
            } else if (bypassFade > 0.0) {
                oL += (xL - oL) * bypassFade;
                oR += (xR - oR) * bypassFade;
            }

            const float fL = static_cast<float>(oL), fR = static_cast<float>(oR);
            outL[i] = fL;
            outR[i] = fR;
            allZero = allZero && fL == 0.0f && fR == 0.0f;
            if (wetLevelOut) wetLevelOut[i] = static_cast<float>(std::max(std::abs(wetL), std::abs(wetR)));
            if (duckOut) duckOut[i] = static_cast<float>(ducker.reductionDb);
        }
        i0 += len;
    }
    outputSilent = allZero && sleeping;
}

}
