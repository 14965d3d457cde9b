#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/algorithm_slot.h"
#include "engine/constants.h"
#include "engine/convolution_engine.h"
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

    double sampleRate = 48000.0;
    VbSettings settings;
    double tempo = 0.0;
    std::array<AlgorithmSlot, 2> slots;
    int32_t activeSlot = 0;
    bool switching = false;
    int32_t switchCount = 0;
    int32_t switchLength = 2400;
    PredelayLine predelay;
    Ducker ducker;
    std::array<Biquad, 2> lowCutFilters;
    std::array<Biquad, 2> highCutFilters;
    bool lowCutOn = true;
    bool highCutOn = true;
    double lastLowCut = -1.0;
    double lastHighCut = -1.0;
    double dcCoefficient = 0.9993;
    // x1 left, x1 right, y1 left, y1 right.
    std::array<double, 4> dcState{};
    std::array<double, kControlCount> controls{};
    double controlCoefficient = 0.0;
    double sampleCoefficient = 0.0;
    SmoothedValue mix{1.0, 1.0};
    SmoothedValue outputGain{1.0, 1.0};
    SmoothedValue width{1.0, 1.0};
    SmoothedValue earlyGain{0.0, 0.0};
    SmoothedValue lateGain{1.0, 1.0};
    double bypassFade = 0.0;
    double bypassStep = 0.01;
    double predelayMs = 18.0;
    bool predelayOverflow = false;
    int32_t tickCounter = 0;
    bool running = false;
    bool sleeping = false;
    bool inputSilent = true;
    bool outputSilent = false;
    int32_t sleepCount = 0;
    int32_t sleepHoldTicks = 150;
    double wetEnergyPeak = 0.0;
    // Room Designer work object, allocated by the first prepare.
    std::unique_ptr<RoomModel> roomModel;
    int32_t roomCooldown = 0;
    ConvolutionEngine* currentConvolver = nullptr;
    ConvolutionEngine* nextConvolver = nullptr;
    ConvolutionEngine* retiredConvolver = nullptr;
    double convolverFadeOut = 1.0;
    double convolverFadeIn = 1.0;
    double convolverFadeStep = 0.002;

    ReverbEngine() = default;
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    // Message thread, while no block runs.
    void prepare(double fs);
    void reset();

    // Audio thread.
    void setSettings(const VbSettings& s);
    void setTempo(double bpm) { tempo = bpm; }
    // sideL/sideR may be null (no side-chain; sideR null with sideL set is a mono side-chain).
    // wetLevelOut and duckOut are optional per-sample outputs.
    void processBlock(const float* inL, const float* inR, const float* sideL, const float* sideR, float* outL,
                      float* outR, int32_t n, float* wetLevelOut = nullptr, float* duckOut = nullptr);
    bool isOutputSilent() const { return outputSilent; }

    // Convolver hand-over; the engine never frees a convolver.
    ConvolutionEngine* installConvolver(ConvolutionEngine* convolver);
    bool canAcceptNextConvolver() const { return nextConvolver == nullptr && retiredConvolver == nullptr; }
    void setNextConvolver(ConvolutionEngine* convolver);
    bool usesConvolution() const;
    void promoteNextConvolver();
    ConvolutionEngine* takeNextConvolver();
    ConvolutionEngine* takeRetiredConvolver();
    bool hasRetiredConvolver() const { return retiredConvolver != nullptr; }

    // Slot operations.
    void configureSlot(AlgorithmSlot& slot, int32_t algorithm);
    void applySettingsToSlot(AlgorithmSlot& slot);
    void resetSlot(AlgorithmSlot& slot);
    // n <= kEngineBlock samples inside one control period; eg and lg are the early and late gains per sample.
    void processSlotBlock(AlgorithmSlot& slot, const double* inL, const double* inR, int32_t n, const double* eg,
                          const double* lg, double* outL, double* outR);
    SlotControls slotControls() const;
    // Pitch-loop allpasses and feedback amount of a shimmer slot, every control tick.
    void applyShimmerSettings(AlgorithmSlot& slot, const SlotControls& c);

private:
    void prepareSlot(AlgorithmSlot& slot);
    void copyLateEq(AlgorithmSlot& slot);
    double takeSlotEnergy(AlgorithmSlot& slot);
    void processConvolution(double inL, double inR, double& outL, double& outR);
    // The wet path for n <= kEngineBlock samples inside one control period.
    void wetBlock(const float* inL, const float* inR, int32_t n, double* wL, double* wR);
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
    // Control targets and gains of the last control tick, kept while the settings they come from hold.
    std::array<double, kControlCount> targetInputs{kNoValue}, cachedTargets{};
    std::array<double, 3> gainInputs{kNoValue}, cachedGains{};
    static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
};

}
