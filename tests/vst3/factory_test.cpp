/*
 * Tests the plug-in factory as a host would use it: reading class descriptions, creating instances
 * and handing over a host context. A shared helper builds a factory with three registered classes,
 * two described in narrow text and one in wide text, and the tests address them by index or class
 * id. The last test passes in a fake run loop through the factory and fires its timer handler by
 * hand. Final reference counts show that nothing is left holding the objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/source/timer.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/main/pluginfactory.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const FUID kProcessorId(0x4D04A31B, 0x42214EB4, 0xAAC6B27E, 0x303AFA84);
const FUID kControllerId(0x5F60D70D, 0x526140E2, 0x89429E5F, 0x4A1E9A77);

// Counts calls to createEffect across the whole file, so a test that checks it resets it first.
int created = 0;
// AudioEffect reaches FUnknown through several interfaces, so a direct conversion would be
// ambiguous; the cast picks one path.
FUnknown* createEffect(void*) {
    ++created;
    return static_cast<IAudioProcessor*>(new AudioEffect);
}
// Lets a class be registered and found while its creation still fails.
FUnknown* createNothing(void*) { return nullptr; }

// The caller owns the returned reference. Registration order fixes the indexes used below: 0
// processor, 1 controller, 2 the wide-text class.
CPluginFactory* makeFactory() {
    auto* f = new CPluginFactory(PFactoryInfo("PellionLab", "https://example.invalid", "x@example.invalid", 0));
    PClassInfo2 processor(kProcessorId.toTUID(), PClassInfo::kManyInstances, kVstAudioEffectClass, "PellionVB",
                          kDistributable, "Fx|Reverb", nullptr, "1.1.0.0", "VST 3.8.0");
    PClassInfo2 controller(kControllerId.toTUID(), PClassInfo::kManyInstances, kVstComponentControllerClass,
                           "PellionVBController", 0, "", nullptr, "1.1.0.0", "VST 3.8.0");
    f->registerClass(&processor, createEffect);
    f->registerClass(&controller, createNothing);
    const char16_t wideName[] = u"Gr\u00FC\u00DFe";
    PClassInfoW wide(FUID(9, 9, 9, 9).toTUID(), 1, "Service", wideName, 0, "", u"V", u"2", u"VST 3.8.0");
    f->registerClass(&wide, createNothing);
    return f;
}

TEST(PluginFactory, ClassInfoInAllThreeForms) {
    CPluginFactory* f = makeFactory();
    PFactoryInfo fi;
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "PellionLab");
    // The helper passes 0 as flags, yet kUnicode is set in the result.
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(f->countClasses(), 3);

    PClassInfo c1;
    ASSERT_EQ(f->getClassInfo(0, &c1), kResultOk);
    EXPECT_EQ(FUID::fromTUID(c1.cid), kProcessorId);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "PellionVB");
    EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);

    PClassInfo2 c2;
    ASSERT_EQ(f->getClassInfo2(1, &c2), kResultOk);
    EXPECT_STREQ(c2.category, "Component Controller Class");
    // The controller was registered with a null vendor, which reads back as an empty string and is
    // not filled in from the factory's vendor.
    EXPECT_STREQ(c2.vendor, "");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.8.0");

    PClassInfoW w;
    // Class 0 was registered in narrow text, so this checks the widening direction.
    ASSERT_EQ(f->getClassInfoUnicode(0, &w), kResultOk);
    EXPECT_EQ(std::u16string(w.name), u"PellionVB");
    EXPECT_EQ(std::u16string(w.version), u"1.1.0.0");
    EXPECT_STREQ(w.subCategories, "Fx|Reverb");
    EXPECT_EQ(w.classFlags, uint32(kDistributable));

    ASSERT_EQ(f->getClassInfoUnicode(2, &w), kResultOk);
    EXPECT_EQ(std::u16string(w.name), u"Gr\u00FC\u00DFe");
    ASSERT_EQ(f->getClassInfo2(2, &c2), kResultOk);
    // The wide name comes back as UTF-8: the two non-ASCII letters become C3 BC and C3 9F. The
    // literal is split because a hex escape would otherwise swallow the following "e" as another
    // digit.
    EXPECT_STREQ(c2.name, "Gr\xC3\xBC\xC3\x9F" "e");

    struct Case {
        int32 index;
        bool nullInfo;
    };
    // With three classes, -1 and 3 lie just outside the valid indexes; the last case has a valid
    // index but no output struct.
    for (const Case& c : {Case{-1, false}, Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(f->getClassInfo(c.index, c.nullInfo ? nullptr : &c1), kInvalidArgument);
        EXPECT_EQ(f->getClassInfo2(c.index, c.nullInfo ? nullptr : &c2), kInvalidArgument);
        EXPECT_EQ(f->getClassInfoUnicode(c.index, c.nullInfo ? nullptr : &w), kInvalidArgument);
    }
    EXPECT_EQ(f->release(), 0u);
}

TEST(PluginFactory, CreateInstanceChecksClassAndInterface) {
    CPluginFactory* f = makeFactory();
    created = 0;
    void* obj = nullptr;
    ASSERT_EQ(f->createInstance(kProcessorId, IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->release(), 0u);  // the factory kept no reference

    // Start from a non-null junk pointer, so the check below proves that a failed call clears the
    // output.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(kProcessorId, IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(FUID(7, 7, 7, 7), IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->createInstance(kControllerId, FUnknown::iid, &obj), kNoInterface);
    // The first call and the one with the unsupported interface both built an effect. The unknown
    // class id did not reach createEffect.
    EXPECT_EQ(created, 2);

    for (const FUID* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        ASSERT_EQ(f->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(f->release(), 0u);
}

class CountingRunLoop : public U::Implements<U::Directly<Linux::IRunLoop>> {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultTrue; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval) override {
        if (refuse) return kNotImplemented;
        handler = h;
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        if (h == handler) handler = nullptr;
        return kResultTrue;
    }
    Linux::ITimerHandler* handler = nullptr;
    bool refuse = false;
};

struct TickCounter : ITimerCallback {
    void onTimer(Timer*) override { ++ticks; }
    int ticks = 0;
};

TEST(PluginFactory, HostContextRunLoopDrivesTheModuleTimers) {
    TickCounter counter;
#if !defined(_WIN32)
    EXPECT_EQ(Timer::create(&counter, 1), nullptr);  // no run loop yet (Windows has its own timer then)
#endif

    CPluginFactory* f = makeFactory();
    auto* loop = new CountingRunLoop;
    EXPECT_EQ(f->setHostContext(loop), kResultTrue);
    Timer* timer = Timer::create(&counter, 1);
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(loop->handler, nullptr);
    // Two manual calls give two ticks; the interval of 1 plays no part here.
    loop->handler->onTimer();
    loop->handler->onTimer();
    EXPECT_EQ(counter.ticks, 2);
    // Stopping unregisters the handler, while the timer object still needs its own release.
    timer->stop();
    EXPECT_EQ(loop->handler, nullptr);
    timer->release();

    // A refused registration must yield no timer at all, not one that would never fire.
    loop->refuse = true;
    EXPECT_EQ(Timer::create(&counter, 1), nullptr);

    // Destroying the factory clears the module's run loop and drops its reference, so the release
    // below is the last one.
    f->release();
    EXPECT_EQ(Timer::getRunLoop(), nullptr);
    EXPECT_EQ(loop->release(), 0u);
}

}  // namespace
