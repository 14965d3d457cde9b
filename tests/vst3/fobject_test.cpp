/*
 * Checks change notification and class-name queries on FObject-based parameters. A recorder
 * registers as a dependent, then value changes or deferred updates pass through the shared
 * UpdateHandler and end up in its call list. Since that handler is one instance for all tests,
 * each one removes its dependents or destroys the observed object before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/source/updatehandler.h"
#include "public.sdk/source/vst/vstparameters.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Logs each notification and then runs an optional hook, which lets a test alter the dependents
// while a notification is still under way.
class Recorder : public FObject {
public:
    void PLUGIN_API update(FUnknown* changed, int32 message) override {
        calls.push_back({changed, message});
        if (onUpdate) onUpdate();
    }
    struct Call {
        FUnknown* changed;
        int32 message;
    };
    std::vector<Call> calls;
    std::function<void()> onUpdate;
};

TEST(Dependents, NotifiedOncePerChangeAndNeverAfterRemoval) {
    auto* p = new RangeParameter(u"Mix", 1, u"%", 0, 100, 50);
    Recorder a, b;
    p->addDependent(&a);
    p->addDependent(&a);  // a second registration changes nothing
    p->addDependent(&b);

    EXPECT_TRUE(p->setNormalized(0.25));
    EXPECT_FALSE(p->setNormalized(0.25));  // unchanged value: no notification
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].message, IDependent::kChanged);
    // The sender arrives as a plain FUnknown, so FCast is needed to compare it with the parameter.
    EXPECT_EQ(FCast<Parameter>(a.calls[0].changed), p);
    EXPECT_EQ(b.calls.size(), 1u);

    p->removeDependent(&a);
    p->setNormalized(0.75);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 2u);
    p->removeDependent(&b);
    EXPECT_EQ(UpdateHandler::instance()->countDependencies(p), 0u);
    p->release();
}

TEST(Dependents, ADependentRemovedDuringANotificationIsNotCalled) {
    auto* p = new Parameter(u"P", 1);
    Recorder first, second;
    // The hook runs inside setNormalized, after first is called and before second is reached. A
    // handler that walked an unchecked copy of its list would still call second.
    first.onUpdate = [&] { p->removeDependent(&second); };
    p->addDependent(&first);
    p->addDependent(&second);
    p->setNormalized(1.0);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 0u);
    p->removeDependent(&first);
    p->release();
}

TEST(Dependents, DeferredUpdatesAreMergedAndSentOnTrigger) {
    auto* p = new Parameter(u"P", 1);
    auto* q = new Parameter(u"Q", 2);
    Recorder r;
    p->addDependent(&r);
    q->addDependent(&r);
    p->deferUpdate();
    p->deferUpdate();
    q->deferUpdate();
    EXPECT_TRUE(r.calls.empty());
    // Flushes q alone; p stays queued.
    UpdateHandler::instance()->triggerDeferedUpdates(q);
    ASSERT_EQ(r.calls.size(), 1u);
    // The two deferrals of p were merged, so the total rises from 1 to 2, not 3. The next trigger
    // finds an empty queue.
    UpdateHandler::instance()->triggerDeferedUpdates();
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(FCast<Parameter>(r.calls[1].changed), p);
    UpdateHandler::instance()->triggerDeferedUpdates();
    EXPECT_EQ(r.calls.size(), 2u);
    p->removeDependent(&r);
    q->removeDependent(&r);
    p->release();
    q->release();
}

TEST(Dependents, ADestroyedObjectLeavesNoDependentsOrQueuedUpdates) {
    Recorder r;
    auto* p = new Parameter(u"P", 1);
    p->addDependent(&r);
    p->deferUpdate();
    p->release();
    // No removeDependent was called: destroying p dropped both its registration and its queued
    // update. The count covers all objects, so leftovers from another test would show here too.
    EXPECT_EQ(UpdateHandler::instance()->countDependencies(), 0u);
    UpdateHandler::instance()->triggerDeferedUpdates();
    EXPECT_TRUE(r.calls.empty());
}

TEST(FObject, TypeQueriesWalkTheBaseClasses) {
    struct Case {
        FClassID name;
        bool isType, isExactly;
    };
    auto* p = new StringListParameter(u"L", 1);
    // StringListParameter derives from Parameter, so the base names match isTypeOf but not isA.
    // RangeParameter is a sibling, and a null name matches nothing.
    const Case cases[] = {{"StringListParameter", true, true},
                          {"Parameter", true, false},
                          {"FObject", true, false},
                          {"RangeParameter", false, false},
                          {nullptr, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(p->isTypeOf(c.name), c.isType);
        EXPECT_EQ(p->isA(c.name), c.isExactly);
    }
    EXPECT_STREQ(p->isA(), "StringListParameter");
    EXPECT_EQ(FCast<RangeParameter>(p), nullptr);
    EXPECT_EQ(FCast<Parameter>(p), p);
    // The casts added no reference, so the single release below is enough.
    EXPECT_EQ(p->getRefCount(), 1);
    p->release();
}

}  // namespace
