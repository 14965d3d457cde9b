#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/algorithm_slot.h"
#include "engine/constants.h"
#include "engine/convolution_engine.h"
#include "engine/convolver_handover.h"
#include "engine/filters.h"
#include "engine/settings.h"
#include "engine/slot_controls.h"

namespace VbDsp {

// Predelay in ms for the settings and host tempo; tempo 0 or non-finite counts as 120 BPM. The result is
// clamped to 0..500 ms; overflowOut tells whether a synced length was above 500 ms.
double effectivePredelayMs(bool sync, int32_t noteIndex, double ms, double tempo, bool* overflowOut = nullptr);

// Gain reduction in dB for a level over the threshold: 6 dB soft knee, 3:1, at most amountDb.
double duckGainReduction(double overDb, double amountDb);

struct SmoothedValue {
    double current = 0.0;
    double target = 0.0;
};

// Stereo delay up to 500 ms that crossfades over 20 ms when its length changes.
struct PredelayLine {
    double sampleRate = 48000.0;
    std::vector<float> left, right;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
    int32_t fadeLength = 1;
    int32_t maxDelay = 0;
    int32_t targetDelay = 0;
    int32_t currentDelay = 0;
    int32_t nextDelay = 0;
    int32_t fadeCount = 0;
    bool fading = false;
    bool written = false;

    void prepare(double fs);
    void reset();
    void tick(double l, double r, double& outL, double& outR);
    // n ticks in place.
    void process(double* l, double* r, int32_t n);
};

struct Ducker {
    double sampleRate = 48000.0;
    double amountDb = 0.0;
    double thresholdDb = -30.0;
    double releaseMs = 150.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    // Smoothed gain reduction in dB, never negative.
    double reductionDb = 0.0;

    // Returns the linear gain for one detector level.
    double tick(double level);
};

// The whole stereo reverb: wet path, ducker, width, mix, output gain and bypass, with control smoothing
// every kEngineBlock samples and a sleep mode once the tail has died out.
class ReverbEngine {
public:
    enum Control : int {
        kDecay, kLowMult, kLowFreq, kHighMult, kHighFreq, kSize, kDiffusion, kModDepth, kModRate, kLowCut, kHighCut,
        kControlCount
    };

    ReverbEngine() = default;
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    // Message thread, while no block runs.
    void prepare(double fs);
    void reset();

    // Audio thread.
    void setSettings(const VbSettings& s);
    void setTempo(double bpm) { tempo_ = bpm; }
    // sideL/sideR may be null (no side-chain; sideR null with sideL set is a mono side-chain).
    // wetLevelOut and duckOut are optional per-sample outputs.
    void processBlock(const float* inL, const float* inR, const float* sideL, const float* sideR, float* outL,
                      float* outR, int32_t n, float* wetLevelOut = nullptr, float* duckOut = nullptr);
    bool isOutputSilent() const { return outputSilent_; }
    // The predelay in ms after tempo sync and clamping, as of the last control tick.
    double predelayMs() const { return predelayMs_; }

    // Convolver hand-over; the engine never frees a convolver.
    ConvolutionEngine* installConvolver(ConvolutionEngine* convolver) { return handover_.install(convolver); }
    bool canAcceptNextConvolver() const { return handover_.canAcceptNext(); }
    void setNextConvolver(ConvolutionEngine* convolver) { handover_.setNext(convolver, usesConvolution()); }
    bool usesConvolution() const;
    void promoteNextConvolver() { handover_.promoteNext(); }
    ConvolutionEngine* takeNextConvolver() { return handover_.takeNext(); }
    ConvolutionEngine* takeRetiredConvolver() { return handover_.takeRetired(); }
    bool hasRetiredConvolver() const { return handover_.retiredConvolver != nullptr; }

    // Picks the tanks' and pitch shifters' 256-bit paths (where the CPU has AVX2) or their 128-bit paths, for
    // comparing the two; prepare picks the 256-bit paths again. Convolvers choose their own.
    void setWideVectors(bool wide) {
        for (auto& slot : slots_) slot.setWideVectors(wide);
    }

    // Read-only views for tests and meters.
    double sampleRate() const { return sampleRate_; }
    const VbSettings& settings() const { return settings_; }
    const std::array<AlgorithmSlot, 2>& slots() const { return slots_; }
    int32_t activeSlot() const { return activeSlot_; }
    bool switching() const { return switching_; }
    int32_t switchCount() const { return switchCount_; }
    int32_t switchLength() const { return switchLength_; }
    const PredelayLine& predelay() const { return predelay_; }
    bool lowCutOn() const { return lowCutOn_; }
    bool highCutOn() const { return highCutOn_; }
    const SmoothedValue& earlyGain() const { return earlyGain_; }
    const SmoothedValue& lateGain() const { return lateGain_; }
    double bypassFade() const { return bypassFade_; }
    bool sleeping() const { return sleeping_; }
    int32_t sleepCount() const { return sleepCount_; }
    int32_t sleepHoldTicks() const { return sleepHoldTicks_; }
    const ConvolverHandover& handover() const { return handover_; }

private:
    // Slot operations.
    void configureSlot(AlgorithmSlot& slot, int32_t algorithm) { slot.configure(algorithm, settings_.roomDesigner); }
    void applySettingsToSlot(AlgorithmSlot& slot);
    void resetSlot(AlgorithmSlot& slot) { slot.reset(); }
    SlotControls slotControls() const;

    // The stages of processBlock for len <= kEngineBlock samples inside one control period: the wet path, held
    // off while asleep until the first non-zero sample, then the output mix; the mixes return true when every
    // output sample is 0.
    void gatedWetBlock(const float* inL, const float* inR, int32_t len, double* wetLeft, double* wetRight);
    // Ducker idle, no bypass fade, every smoothed gain at its target and no meters: the plain mix gives the same
    // samples as mixOutput without the steps that would leave their values unchanged.
    bool isSteady(bool meters) const;
    bool mixSteady(const float* inL, const float* inR, const double* wetLeft, const double* wetRight, int32_t len,
                   float* outL, float* outR);
    // Ducking, width, mix, output gain and bypass, sample by sample, with the optional meters.
    bool mixOutput(const float* inL, const float* inR, const float* sideL, const float* sideR, const double* wetLeft,
                   const double* wetRight, int32_t len, float* outL, float* outR, float* wetLevelOut, float* duckOut);
    // The wet path for n <= kEngineBlock samples inside one control period.
    void wetBlock(const float* inL, const float* inR, int32_t n, double* wL, double* wR);
    // The active slot on the predelayed input, crossfading over to the incoming one while switching.
    void runSlots(const double* dL, const double* dR, const double* eg, const double* lg, int32_t n, double* wL,
                  double* wR);
    // Targets of the controls, the smoothed gains and the predelay from the settings.
    void updateTargets();
    void controlTick();
    void updateControlsNow();
    void refreshCutFilters(bool force);
    void refreshDucker();
    void updatePredelayTarget();
    // Clears the state of every wet unit: both slots, predelay, DC blocker, cut filters and the convolver.
    void clearWetPath();
    void sleepCheck();
    void resetAfterSleep();
    void endSwitchNow();
    std::array<double, kControlCount> controlTargets() const;

    double sampleRate_ = 48000.0;
    VbSettings settings_;
    double tempo_ = 0.0;
    std::array<AlgorithmSlot, 2> slots_;
    int32_t activeSlot_ = 0;
    bool switching_ = false;
    int32_t switchCount_ = 0;
    int32_t switchLength_ = 2400;
    PredelayLine predelay_;
    Ducker ducker_;
    std::array<Biquad, 2> lowCutFilters_;
    std::array<Biquad, 2> highCutFilters_;
    bool lowCutOn_ = true;
    bool highCutOn_ = true;
    double lastLowCut_ = -1.0;
    double lastHighCut_ = -1.0;
    double dcCoefficient_ = 0.9993;
    // x1 left, x1 right, y1 left, y1 right.
    std::array<double, 4> dcState_{};
    std::array<double, kControlCount> controls_{};
    double controlCoefficient_ = 0.0;
    double sampleCoefficient_ = 0.0;
    SmoothedValue mix_{1.0, 1.0};
    SmoothedValue outputGain_{1.0, 1.0};
    SmoothedValue width_{1.0, 1.0};
    SmoothedValue earlyGain_{0.0, 0.0};
    SmoothedValue lateGain_{1.0, 1.0};
    double bypassFade_ = 0.0;
    double bypassStep_ = 0.01;
    double predelayMs_ = 18.0;
    bool predelayOverflow_ = false;
    int32_t tickCounter_ = 0;
    bool running_ = false;
    bool sleeping_ = false;
    bool inputSilent_ = true;
    bool outputSilent_ = false;
    int32_t sleepCount_ = 0;
    int32_t sleepHoldTicks_ = 150;
    double wetEnergyPeak_ = 0.0;
    // Room Designer work object, allocated by the first prepare.
    std::unique_ptr<RoomModel> roomModel_;
    int32_t roomCooldown_ = 0;
    ConvolverHandover handover_;
    // Control targets and gains of the last control tick, kept while the settings they come from hold.
    std::array<double, kControlCount> targetInputs_{kNoValue}, cachedTargets_{};
    std::array<double, 3> gainInputs_{kNoValue}, cachedGains_{};
    static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
};

}
