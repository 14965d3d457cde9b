/*
 * Tests the VST 3 SDK base classes as a plug-in uses them: interface queries and reference counts,
 * the bus list of an audio effect, and the answers that its methods give by default. A small
 * effect with three inputs and one output stands in for a real plug-in. Objects are created with
 * new and freed by their last release(), so the expected counts also show that no reference is
 * lost or left over. An effect has to be initialized before its buses exist, and terminate()
 * removes them again.
 */
#include <gtest/gtest.h>

#include <string>

#include "pluginterfaces/base/funknownimpl.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Buses are added in initialize() and not in the constructor, so an effect that was only
// constructed has none.
class Effect : public AudioEffect {
public:
    Effect() { setControllerClass(FUID(1, 2, 3, 4)); }
    tresult PLUGIN_API initialize(FUnknown* context) override {
        const tresult r = AudioEffect::initialize(context);
        // A second call gets kResultFalse from the base class and leaves here. Without this return
        // the buses would be added twice.
        if (r != kResultOk) return r;
        addAudioInput(u"Stereo In", SpeakerArr::kStereo);
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        // The flags value 0 clears the default-active flag that the other buses get, so a host has
        // to switch the sidechain on itself.
        addAudioInput(u"Sidechain", SpeakerArr::kMono, kAux, 0);
        // No channel count is given, so the bus gets the default of 16, which the bus table below
        // expects.
        addEventInput(u"MIDI");
        return kResultOk;
    }
};

// A successful query adds a reference that the caller has to release; a failed one returns null
// and adds nothing. The cast is valid because the object stores a pointer of exactly the requested
// interface type.
template <class I>
I* query(FUnknown* object) {
    void* obj = nullptr;
    return object->queryInterface(I::iid, &obj) == kResultOk ? static_cast<I*>(obj) : nullptr;
}

TEST(QueryInterface, EveryInterfaceAnswersAndFUnknownHasOneIdentity) {
    auto* effect = new Effect;
    // The effect inherits FUnknown along several paths, so the cast must name one of them.
    // Whichever is taken, a query for FUnknown has to return the same pointer, since hosts compare
    // objects by it.
    FUnknown* identity = query<FUnknown>(static_cast<IComponent*>(effect));
    ASSERT_NE(identity, nullptr);
    struct Case {
        const char* name;
        FUnknown* asked;
    };
    IAudioProcessor* processor = query<IAudioProcessor>(identity);
    IConnectionPoint* connection = query<IConnectionPoint>(identity);
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(connection, nullptr);
    // The interfaces are different parts of one object at different addresses, so the equal
    // identities checked below do not come about by themselves.
    EXPECT_NE(static_cast<void*>(processor), static_cast<void*>(connection));
    const Case cases[] = {{"component", static_cast<IComponent*>(effect)},
                          {"processor", processor},
                          {"connection", connection}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FUnknown* again = query<FUnknown>(c.asked);
        EXPECT_EQ(again, identity);
        again->release();
        EXPECT_NE(query<IProcessContextRequirements>(c.asked), nullptr);
        c.asked->release();  // the reference the query above took
        // Starts from a value that is not null, to show that a failed query clears the pointer and
        // does not just leave it alone.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.asked->queryInterface(IEditController::iid, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    // The object began with one reference and three queries were kept, which makes four. These
    // releases leave the first one, and the last release frees the object.
    processor->release();
    connection->release();
    identity->release();
    EXPECT_EQ(effect->getRefCount(), 1);
    EXPECT_EQ(effect->release(), 0u);
}

TEST(QueryInterface, ControllerAnswersUnitInfoAndItsBases) {
    auto* controller = new EditControllerEx1;
    for (const FUID* iid : {&IEditController::iid, &IEditController2::iid, &IUnitInfo::iid, &IPluginBase::iid,
                            &IConnectionPoint::iid, &FUnknown::iid, &IDependent::iid, &FObject::iid}) {
        // Room for 32 hexadecimal digits and the closing zero.
        char8 text[33];
        iid->toString(text);
        SCOPED_TRACE(text);
        void* obj = nullptr;
        ASSERT_EQ(controller->queryInterface(*iid, &obj), kResultOk);
        // Gives back the reference of this query at once, so the single release at the end brings
        // the count to 0.
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = nullptr;
    EXPECT_EQ(controller->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(controller->release(), 0u);
}

TEST(QueryInterface, ImplementsHelperCountsAndCasts) {
    // The helper supplies the interface query and the reference count for the listed interfaces,
    // so the class has to write their own methods alone.
    class Handler : public U::Implements<U::Directly<IComponentHandler, IComponentHandler2>> {
    public:
        tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
        tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
        tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
        tresult PLUGIN_API setDirty(TBool) override { return kResultOk; }
        tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultOk; }
        tresult PLUGIN_API startGroupEdit() override { return kResultOk; }
        tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }
    };
    auto* h = new Handler;
    auto* h2 = query<IComponentHandler2>(static_cast<IComponentHandler*>(h));
    ASSERT_EQ(h2, static_cast<IComponentHandler2*>(h));
    // The identity is the FUnknown of the interface listed first, even when asked through the
    // second.
    EXPECT_EQ(query<FUnknown>(h2), static_cast<FUnknown*>(static_cast<IComponentHandler*>(h)));
    // One reference from new and two from the queries make three, so the releases return 2 and 1.
    // The failed query for a view adds none, and the last release frees the object.
    EXPECT_EQ(h2->release(), 2u);
    EXPECT_EQ(h2->release(), 1u);
    EXPECT_EQ(query<IPlugView>(h2), nullptr);
    EXPECT_EQ(h2->release(), 0u);
}

TEST(AudioEffect, BusQueriesCheckIndexAndType) {
    auto* e = new Effect;
    // A plain object that serves as host context. Its own count, checked at the end, shows whether
    // the effect gave back what it took.
    auto* context = new FObject;
    ASSERT_EQ(e->initialize(context), kResultOk);
    EXPECT_EQ(e->initialize(context), kResultFalse);
    EXPECT_EQ(e->getHostContext(), context);
    EXPECT_EQ(e->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(e->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(e->getBusCount(kEvent, kInput), 1);
    // An unknown media type has no buses and is not treated as an error, whereas getBusInfo()
    // refuses it with kInvalidArgument.
    EXPECT_EQ(e->getBusCount(7, kInput), 0);

    struct Case {
        MediaType type;
        BusDirection dir;
        int32 index;
        tresult result;
        int32 channels;
        const char16_t* name;
        BusType busType;
        uint32 flags;
    };
    const Case cases[] = {
        {kAudio, kInput, 0, kResultTrue, 2, u"Stereo In", kMain, BusInfo::kDefaultActive},
        {kAudio, kInput, 1, kResultTrue, 1, u"Sidechain", kAux, 0},
        {kAudio, kOutput, 0, kResultTrue, 2, u"Stereo Out", kMain, BusInfo::kDefaultActive},
        {kEvent, kInput, 0, kResultTrue, 16, u"MIDI", kMain, BusInfo::kDefaultActive},
        {kAudio, kInput, 2, kInvalidArgument, 0, u"", 0, 0},
        {kAudio, kOutput, -1, kInvalidArgument, 0, u"", 0, 0},
        {5, kInput, 0, kInvalidArgument, 0, u"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.dir << "/" << c.index);
        BusInfo info{};
        EXPECT_EQ(e->getBusInfo(c.type, c.dir, c.index, info), c.result);
        // Activation must check type and index by the same rules as the bus query, so one expected
        // result serves both.
        EXPECT_EQ(e->activateBus(c.type, c.dir, c.index, true), c.result);
        if (c.result != kResultTrue) continue;
        EXPECT_EQ(info.mediaType, c.type);
        EXPECT_EQ(info.direction, c.dir);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(std::u16string(info.name), c.name);
        // The last of the 128 characters has to be zero, so the name is always terminated.
        EXPECT_EQ(info.name[127], 0);
        EXPECT_EQ(info.busType, c.busType);
        EXPECT_EQ(info.flags, c.flags);
    }
    EXPECT_FALSE(Effect().getBusCount(kAudio, kInput));
    TUID cid;
    EXPECT_EQ(e->getControllerClassId(cid), kResultTrue);
    EXPECT_EQ(FUID::fromTUID(cid), FUID(1, 2, 3, 4));
    // Ending the effect clears its buses and lets go of the host context, which is why the
    // context's release below reaches 0.
    e->terminate();
    EXPECT_EQ(e->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(e->getHostContext(), nullptr);
    e->release();
    EXPECT_EQ(context->release(), 0u);
}

TEST(AudioEffect, ArrangementsAndSetupFollowTheDefaults) {
    auto* e = new Effect;
    e->initialize(nullptr);
    SpeakerArrangement ins[3] = {SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outs[2] = {0x3F, SpeakerArr::kStereo};
    // A negative count is an invalid argument. More arrangements than there are buses, 3 for 2
    // inputs or 2 for 1 output, is merely refused. Fewer are fine: the accepted call sets the
    // first input and leaves the sidechain as it was.
    EXPECT_EQ(e->setBusArrangements(ins, -1, outs, 1), kInvalidArgument);
    EXPECT_EQ(e->setBusArrangements(ins, 3, outs, 1), kResultFalse);
    EXPECT_EQ(e->setBusArrangements(ins, 2, outs, 2), kResultFalse);
    EXPECT_EQ(e->setBusArrangements(ins, 1, outs, 1), kResultTrue);  // any arrangement is taken
    SpeakerArrangement arr = 0;
    EXPECT_EQ(e->getBusArrangement(kInput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    EXPECT_EQ(e->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, 0x3Fu);
    EXPECT_EQ(e->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
    BusInfo info{};
    e->getBusInfo(kAudio, kInput, 0, info);
    // The channel count follows the arrangement: the bus was added as stereo and now reports one
    // channel.
    EXPECT_EQ(info.channelCount, 1);

    EXPECT_EQ(e->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(e->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kOffline, kSample64, 512, 96000.0};
    // A setup is refused when its sample size is one that canProcessSampleSize() rejects. With
    // 32-bit samples the same setup is accepted.
    EXPECT_EQ(e->setupProcessing(setup), kResultFalse);
    setup.symbolicSampleSize = kSample32;
    EXPECT_EQ(e->setupProcessing(setup), kResultOk);
    // These calls are left to the derived effect, and the base class says so with kNotImplemented.
    // The null stream passed to getState() below is therefore no problem here.
    EXPECT_EQ(e->setProcessing(true), kNotImplemented);
    EXPECT_EQ(e->setIoMode(kSimple), kNotImplemented);
    EXPECT_EQ(e->getTailSamples(), kNoTail);
    EXPECT_EQ(e->getLatencySamples(), 0u);
    EXPECT_EQ(e->setActive(true), kResultOk);
    EXPECT_EQ(e->getState(nullptr), kNotImplemented);
    e->terminate();
    e->release();
}

}  // namespace
