// A one-parameter gain effect built as a bundle for the hosting tests.
#include <cstring>

#include "public.sdk/source/main/pluginfactory.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Both ids are part of what module_test.cpp expects: it compares the factory's and
// moduleinfo.json's CID text with this value, so the two must change together.
const FUID kGainProcessorId(0x2C6A1E50, 0x7B3D4F1A, 0x9E21C4D8, 0x5A0F6B13);
const FUID kGainControllerId(0x61D9A2F4, 0x0C8E4B77, 0xB3A5E90C, 0x1F2D7C46);
constexpr ParamID kGainId = 0;
// Both halves start from this value, so a new controller agrees with a new processor before any
// state has been exchanged.
constexpr float kDefaultGain = 0.5f;

// Changes gain only when a whole float was read and lies in 0 to 1; on failure the caller keeps
// its old value. Processor and controller both restore through here, so they accept the same
// streams. A two-byte stream leaves got at 2 and is refused.
bool readGain(IBStream* state, float& gain) {
    float value = 0;
    int32 got = 0;
    if (!state || state->read(&value, sizeof value, &got) != kResultOk || got != sizeof value) return false;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(value >= 0.f && value <= 1.f)) return false;
    gain = value;
    return true;
}

class GainProcessor : public AudioEffect {
public:
    GainProcessor() { setControllerClass(kGainControllerId); }

    tresult PLUGIN_API initialize(FUnknown* context) override {
        const tresult r = AudioEffect::initialize(context);
        if (r != kResultOk) return r;
        addAudioInput(u"Stereo In", SpeakerArr::kStereo);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        return kResultOk;
    }

    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) override {
        // The counts are tested first, so inputs[0] and outputs[0] are read only when there is
        // exactly one bus each way.
        if (numIns != 1 || numOuts != 1 || inputs[0] != SpeakerArr::kStereo || outputs[0] != SpeakerArr::kStereo)
            return kResultFalse;
        return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    }

    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }

    // Parameter changes are taken before the buffers are looked at, so a call that carries no
    // audio still updates the gain.
    tresult PLUGIN_API process(ProcessData& data) override {
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                IParamValueQueue* q = changes->getParameterData(i);
                int32 offset;
                ParamValue value;
                // Only the last point of a queue counts, and it applies to the whole block
                // whatever its offset: 0.9 at sample 0 and 0.25 at sample 10 give 0.25 from sample
                // 0 on.
                if (q && q->getParameterId() == kGainId && q->getPointCount() > 0 &&
                    q->getPoint(q->getPointCount() - 1, offset, value) == kResultTrue)
                    gain = static_cast<float>(value);
            }
        }
        if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
        const AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        for (int32 c = 0; c < out.numChannels; ++c) {
            // An output channel with no matching input channel is filled with silence.
            const float* src = c < in.numChannels ? in.channelBuffers32[c] : nullptr;
            float* dst = out.channelBuffers32[c];
            for (int32 s = 0; s < data.numSamples; ++s) dst[s] = src ? src[s] * gain : 0.f;
        }
        return kResultOk;
    }

    tresult PLUGIN_API setState(IBStream* state) override { return readGain(state, gain) ? kResultOk : kResultFalse; }

    tresult PLUGIN_API getState(IBStream* state) override {
        if (!state) return kResultFalse;
        float value = gain;
        int32 written = 0;
        // A short write is a failure even if the stream reports success, since readGain needs all
        // the bytes of the float.
        return state->write(&value, sizeof value, &written) == kResultOk && written == sizeof value ? kResultOk
                                                                                                    : kResultFalse;
    }

    // FUnknown is reachable through more than one base, so the cast names the path to take.
    static FUnknown* create(void*) { return static_cast<IAudioProcessor*>(new GainProcessor); }

private:
    float gain = kDefaultGain;
};

class GainController : public EditController {
public:
    tresult PLUGIN_API initialize(FUnknown* context) override {
        const tresult r = EditController::initialize(context);
        if (r != kResultOk) return r;
        // With a range of 0 to 1 the plain and normalized values are equal, so the default and the
        // gain from readGain need no conversion.
        auto* p = new RangeParameter(u"Gain", kGainId, u"x", 0.0, 1.0, kDefaultGain);
        // Two decimals: 0.3 is shown as 0.30.
        p->setPrecision(2);
        parameters.addParameter(p);
        return kResultOk;
    }

    // Receives the processor's saved state, not the controller's own, and moves the parameter to
    // match it.
    tresult PLUGIN_API setComponentState(IBStream* state) override {
        float gain;
        if (!readGain(state, gain)) return kResultFalse;
        setParamNormalized(kGainId, gain);
        return kResultOk;
    }

    static FUnknown* create(void*) { return static_cast<IEditController*>(new GainController); }
};

}  // namespace

// The order matters to module_test.cpp, which expects the processor at index 0 and the controller
// at index 1.
BEGIN_FACTORY_DEF("PellionLab Tests", "https://example.invalid", "tests@example.invalid")
DEF_CLASS2(INLINE_UID_FROM_FUID(kGainProcessorId), PClassInfo::kManyInstances,
           kVstAudioEffectClass, "Test Gain", kDistributable, "Fx|Tools", "1.0.0.0", kVstVersionString,
           GainProcessor::create)
DEF_CLASS2(INLINE_UID_FROM_FUID(kGainControllerId), PClassInfo::kManyInstances,
           kVstComponentControllerClass, "Test Gain Controller", 0, "", "1.0.0.0", kVstVersionString,
           GainController::create)
END_FACTORY
