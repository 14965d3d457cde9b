/*
 * Exercises the test host's own objects without loading a plug-in module: messages and connection
 * proxies, the run loop, streams, parameter queues, process buffers, edit recording and view
 * resizing. Small classes such as Peer, CountingTimer and PipeReader take the plug-in's part and
 * record what reaches them, and the tests compare those records with values worked out by hand. No
 * state passes from one test to another. Inside a test the order of steps counts, because many
 * checks depend on the position, peer or clock time left by the step before.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <thread>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "public.sdk/source/common/pluginview.h"
#include "public.sdk/source/vst/vstcomponentbase.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tools/host/component_handler.h"
#include "tools/host/connection_proxy.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plug_frame.h"
#include "tools/host/process_buffers.h"
#include "tools/host/run_loop.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;

namespace {

// A connection point that keeps the last message it was sent.
class Peer : public ComponentBase {
public:
    tresult PLUGIN_API notify(IMessage* message) override {
        last = message;
        ++received;
        return kResultOk;
    }
    // Holds a reference, so the message can still be read after the sender has released its own.
    // The tests clear it once they are done with it.
    IPtr<IMessage> last;
    int received = 0;
};

// The message is allocated through the controller's host context, passes a proxy and arrives at
// the component, where the attributes are read back.
TEST(HostConnection, MessageAttributesRoundTripThroughTheProxies) {
    auto host = owned(new HostApplication);
    auto component = owned(new Peer);
    auto controller = owned(new Peer);
    ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    Connection link;
    ASSERT_TRUE(link.connect(component, controller));
    // Each side sees the proxy as its peer and not the other object, which is what lets the proxy
    // decide whether to forward.
    EXPECT_EQ(component->getPeer(), link.toController());

    IMessage* msg = controller->allocateMessage();
    ASSERT_NE(msg, nullptr);
    msg->setMessageID("PellionVB.Test");
    IAttributeList* a = msg->getAttributes();
    // The zero bytes in the middle would cut the data short if it were handled as a C string.
    const uint8 bytes[5] = {0, 1, 0, 255, 7};
    // Needs more than 32 bits, so a narrowed integer would show up in the comparison below.
    a->setInt("int", -1234567890123LL);
    a->setFloat("float", 2.5);
    a->setString("string", u"Gr\u00FC\u00DF dich");
    a->setBinary("binary", bytes, sizeof bytes);
    // An empty block is still an entry: the lookup below succeeds with size 0, unlike a missing
    // key.
    a->setBinary("empty", nullptr, 0);
    ASSERT_EQ(controller->sendMessage(msg), kResultOk);
    // Gives back the reference from allocateMessage. From here on the component's last keeps the
    // message alive for the checks.
    msg->release();

    ASSERT_EQ(component->received, 1);
    IMessage* got = component->last;
    EXPECT_STREQ(got->getMessageID(), "PellionVB.Test");
    IAttributeList* b = got->getAttributes();
    int64 i = 0;
    double f = 0;
    TChar s[64];
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(b->getInt("int", i), kResultTrue);
    EXPECT_EQ(i, -1234567890123LL);
    ASSERT_EQ(b->getFloat("float", f), kResultTrue);
    EXPECT_EQ(f, 2.5);
    ASSERT_EQ(b->getString("string", s, sizeof s), kResultTrue);
    EXPECT_EQ(std::u16string(s), u"Gr\u00FC\u00DF dich");
    ASSERT_EQ(b->getBinary("binary", data, size), kResultTrue);
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(data, bytes, size), 0);
    ASSERT_EQ(b->getBinary("empty", data, size), kResultTrue);
    EXPECT_EQ(size, 0u);

    struct Miss {
        const char* key;
    };
    // The reads are strict about type: a float is not converted to an integer, nor an integer to a
    // float.
    for (const Miss& m : {Miss{"missing"}, Miss{"float"}}) {
        SCOPED_TRACE(m.key);
        EXPECT_EQ(b->getInt(m.key, i), kResultFalse);  // absent, or of another type
    }
    EXPECT_EQ(b->getFloat("int", f), kResultFalse);

    // Four characters are eight bytes, which leaves room for three characters and the terminator.
    // The longer text is cut and the call still succeeds.
    TChar small[4];
    ASSERT_EQ(b->getString("string", small, sizeof small), kResultTrue);  // the size is in bytes
    EXPECT_EQ(std::u16string(small), u"Gr\u00FC");

    component->last = nullptr;
    // One call clears the peer on both ends.
    link.disconnect();
    EXPECT_EQ(component->getPeer(), nullptr);
    EXPECT_EQ(controller->getPeer(), nullptr);
    component->terminate();
    controller->terminate();
}

TEST(HostConnection, ProxyForwardsOnlyOnItsOwnThread) {
    auto host = owned(new HostApplication);
    auto component = owned(new Peer);
    auto controller = owned(new Peer);
    // Only the component needs a host context here, because it is the one that allocates the
    // message.
    component->initialize(static_cast<IHostApplication*>(host.get()));
    // Declared after the two peers, so it is destroyed before them.
    Connection link;
    ASSERT_TRUE(link.connect(component, controller));
    IMessage* msg = component->allocateMessage();
    ASSERT_NE(msg, nullptr);
    msg->setMessageID("x");
    tresult fromOtherThread = kResultOk;
    // Joining at once means the result is read only after the thread has ended, and the two sends
    // never overlap.
    std::thread([&] { fromOtherThread = component->sendMessage(msg); }).join();
    EXPECT_EQ(fromOtherThread, kResultFalse);
    EXPECT_EQ(controller->received, 0);
    EXPECT_EQ(component->sendMessage(msg), kResultOk);
    EXPECT_EQ(controller->received, 1);
    msg->release();
    // The refused call was counted once, and the later good send did not add to it. The
    // component's calls go through the proxy that leads to the controller.
    EXPECT_EQ(link.toController()->refused(), 1);
    controller->last = nullptr;
}

// The peers are joined directly here, without proxies, to show the rules the base class itself
// keeps.
TEST(ComponentBase, ConnectionRulesAndMessagesWithoutAHost) {
    auto a = owned(new Peer);
    auto b = owned(new Peer);
    auto c = owned(new Peer);
    EXPECT_EQ(a->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(a->connect(b), kResultOk);
    // A second peer is refused while one is set, and disconnecting an object that is not the peer
    // changes nothing: b still gets the message below.
    EXPECT_EQ(a->connect(c), kResultFalse);
    EXPECT_EQ(a->disconnect(c), kResultFalse);
    EXPECT_EQ(a->allocateMessage(), nullptr);  // no host context
    // Made by hand, since allocateMessage has no host to ask.
    auto msg = owned(static_cast<IMessage*>(new HostMessage));
    EXPECT_EQ(a->sendMessage(msg), kResultOk);
    EXPECT_EQ(b->received, 1);
    a->terminate();  // drops the peer
    EXPECT_EQ(a->getPeer(), nullptr);
    EXPECT_EQ(a->sendMessage(msg), kResultFalse);
    b->last = nullptr;
}

TEST(HostApplication, CreatesOnlyMessagesAndAttributeListsAndReportsSupport) {
    auto host = owned(new HostApplication(u"Test Host"));
    String128 name;
    ASSERT_EQ(host->getName(name), kResultTrue);
    EXPECT_EQ(std::u16string(name), u"Test Host");

    struct Case {
        const FUID& cid;
        const FUID& iid;
        tresult result;
    };
    // Class id and interface id must belong together. A message asked for as an attribute list
    // gives kNoInterface, while a class the host does not make gives kResultFalse.
    const Case cases[] = {{IMessage::iid, IMessage::iid, kResultTrue},
                          {IAttributeList::iid, IAttributeList::iid, kResultTrue},
                          {IMessage::iid, IAttributeList::iid, kNoInterface},
                          {IComponent::iid, IComponent::iid, kResultFalse}};
    for (const Case& c : cases) {
        TUID cid, iid;
        c.cid.toTUID(cid);
        c.iid.toTUID(iid);
        // Starts as a non-null value so that the null check after a failure proves createInstance
        // cleared it.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(host->createInstance(cid, iid, &obj), c.result);
        // A successful call hands over a reference that has to be released.
        if (c.result == kResultTrue)
            static_cast<FUnknown*>(obj)->release();
        else
            EXPECT_EQ(obj, nullptr);
    }
    void* obj = nullptr;
    ASSERT_EQ(host->queryInterface(IPlugInterfaceSupport::iid, &obj), kResultOk);
    auto* support = static_cast<IPlugInterfaceSupport*>(obj);
    EXPECT_EQ(support->isPlugInterfaceSupported(IUnitInfo::iid), kResultTrue);
    // The host answers no for an interface it does not list, so the yes above is not a blanket
    // answer.
    EXPECT_EQ(support->isPlugInterfaceSupported(IEventList::iid), kResultFalse);
    support->release();
    ASSERT_EQ(host->queryInterface(Linux::IRunLoop::iid, &obj), kResultOk);
    // The query on the host leads to the same run loop object that runLoop() returns, so timers
    // registered either way share one clock.
    EXPECT_EQ(obj, static_cast<Linux::IRunLoop*>(&host->runLoop()));
    static_cast<FUnknown*>(obj)->release();
}

// Several timers write to one log, so its order is the firing order across all of them. Each entry
// pairs the timer's id with the loop's time at the call; the log and the loop must outlive the
// timer.
class CountingTimer : public U::Implements<U::Directly<Linux::ITimerHandler>> {
public:
    explicit CountingTimer(std::vector<std::pair<int, uint64>>& log, int id, RunLoop& loop)
        : log(log), id(id), loop(loop) {}
    void PLUGIN_API onTimer() override { log.push_back({id, loop.now()}); }
    std::vector<std::pair<int, uint64>>& log;
    int id;
    RunLoop& loop;
};

// Time moves only through advance, which returns the number of timer calls made, so the expected
// times are exact and no waiting is needed.
TEST(RunLoop, TimersFireInTimeOrderUntilUnregistered) {
    auto loop = owned(new RunLoop);
    std::vector<std::pair<int, uint64>> log;
    auto fast = owned(new CountingTimer(log, 1, *loop));
    auto slow = owned(new CountingTimer(log, 2, *loop));
    ASSERT_EQ(loop->registerTimer(fast, 2), kResultTrue);
    ASSERT_EQ(loop->registerTimer(slow, 5), kResultTrue);
    // At time 1 neither timer is due.
    EXPECT_EQ(loop->advance(1), 0);
    // Moves the clock from 1 to 10. Intervals count from registration at 0, not from this call,
    // giving five calls plus two.
    EXPECT_EQ(loop->advance(9), 7);  // fast at 2,4,6,8,10 and slow at 5,10
    // Both are due at 10, and fast, registered first, runs first.
    const std::vector<std::pair<int, uint64>> expected = {{1, 2}, {1, 4}, {2, 5}, {1, 6}, {1, 8}, {1, 10}, {2, 10}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(loop->unregisterTimer(fast), kResultTrue);
    EXPECT_EQ(loop->unregisterTimer(fast), kResultFalse);
    log.clear();
    loop->advance(10);
    // From 10 to 20 only slow is left, at 15 and 20.
    EXPECT_EQ(log.size(), 2u);
    loop->unregisterTimer(slow);
    // Makes the loop act as a host without timers. A refused registration leaves nothing behind,
    // so the count stays 0.
    loop->setRefuseTimers(true);
    EXPECT_EQ(loop->registerTimer(fast, 1), kNotImplemented);
    EXPECT_EQ(loop->timerCount(), 0u);
}

// Windows modules register no descriptors with a run loop.
#if !defined(_WIN32)
class PipeReader : public U::Implements<U::Directly<Linux::IEventHandler>> {
public:
    // Takes one byte per call and leaves the rest, so the descriptor stays readable for the next
    // dispatch.
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override {
        char c;
        if (read(fd, &c, 1) == 1) text += c;
    }
    std::string text;
};

TEST(RunLoop, EventHandlersRunForReadableDescriptors) {
    auto loop = owned(new RunLoop);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto reader = owned(new PipeReader);
    ASSERT_EQ(loop->registerEventHandler(reader, fds[0]), kResultTrue);
    // With an empty pipe and a zero timeout the call returns at once without running a handler.
    EXPECT_EQ(loop->dispatchEvents(0), 0);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    // The result counts handler calls, not bytes: two bytes take two dispatches because the reader
    // takes one each time.
    EXPECT_EQ(loop->dispatchEvents(10), 1);
    EXPECT_EQ(loop->dispatchEvents(10), 1);
    EXPECT_EQ(reader->text, "ab");
    EXPECT_EQ(loop->unregisterEventHandler(reader), kResultTrue);
    // A byte is waiting again, so the 0 below comes from the missing handler and not from an empty
    // pipe.
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    EXPECT_EQ(loop->dispatchEvents(0), 0);
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    close(fds[0]);
    close(fds[1]);
}
#endif

TEST(MemoryStream, ReadWriteSeekAndFailureModes) {
    auto s = owned(new MemoryStream);
    uint8 data[4] = {1, 2, 3, 4};
    int32 n = 0;
    ASSERT_EQ(s->write(data, 4, &n), kResultTrue);
    EXPECT_EQ(n, 4);
    int64 pos = -1;
    ASSERT_EQ(s->seek(1, IBStream::kIBSeekSet, &pos), kResultTrue);
    EXPECT_EQ(pos, 1);
    uint8 out[8] = {};
    // Three bytes are left after position 1. A short read is a success, and so is a read of
    // nothing at the end, so callers have to look at the count.
    ASSERT_EQ(s->read(out, 8, &n), kResultTrue);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out[0], 2);
    ASSERT_EQ(s->read(out, 8, &n), kResultTrue);
    EXPECT_EQ(n, 0);
    // Size 4 minus 1 gives position 3.
    EXPECT_EQ(s->seek(-1, IBStream::kIBSeekEnd, &pos), kResultTrue);
    EXPECT_EQ(pos, 3);
    // 3 minus 5 would fall before the start. The seek is refused, and the tell below shows the
    // position has not moved.
    EXPECT_EQ(s->seek(-5, IBStream::kIBSeekCur, &pos), kInvalidArgument);
    EXPECT_EQ(s->read(out, -1, &n), kInvalidArgument);
    s->tell(&pos);
    EXPECT_EQ(pos, 3);

    // The limit is on the stream's size, not on one write: from position 3 only two of the four
    // bytes fit, and the call still reports success.
    s->setWriteLimit(5);
    ASSERT_EQ(s->write(data, 4, &n), kResultTrue);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(s->bytes().size(), 5u);
    s->setFailing(true);
    EXPECT_EQ(s->write(data, 1, nullptr), kResultFalse);
    EXPECT_EQ(s->read(out, 1, nullptr), kResultFalse);
}

TEST(ParameterChanges, QueuesKeepOffsetOrderAndOneQueuePerId) {
    auto changes = owned(new ParameterChanges);
    // Offsets arrive as 30, 10, 30, so the queue has to sort them itself.
    changes->addChange(7, 0.5, 30);
    changes->addChange(7, 0.1, 10);
    changes->addChange(7, 0.9, 30);  // same offset: replaces
    changes->addChange(3, 1.0, 0);
    ASSERT_EQ(changes->getParameterCount(), 2);
    int32 index = -1;
    // Asking for a known id returns its existing queue. Indexes follow the order in which ids were
    // first added, so 7 is at 0 although 3 is smaller.
    IParamValueQueue* q = changes->addParameterData(7, index);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(q->getPointCount(), 2);
    int32 offset;
    ParamValue value;
    ASSERT_EQ(q->getPoint(0, offset, value), kResultTrue);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(value, 0.1);
    ASSERT_EQ(q->getPoint(1, offset, value), kResultTrue);
    EXPECT_EQ(value, 0.9);
    EXPECT_EQ(q->getPoint(2, offset, value), kResultFalse);
    EXPECT_EQ(changes->getParameterData(2), nullptr);
    // The last value is the one at the highest offset, not the first one added. An id without a
    // queue gives false.
    ASSERT_TRUE(changes->lastValue(7, value));
    EXPECT_EQ(value, 0.9);
    EXPECT_FALSE(changes->lastValue(8, value));
}

TEST(ProcessBuffers, DataPointsAtOwnedBusesAndTheContextTracksTransport) {
    ProcessBuffers b({2, 1}, {2}, 128, 44100.0);
    // The block is cut to the maximum of 128 given to the constructor.
    ProcessData& d = b.prepare(200);
    EXPECT_EQ(d.numSamples, 128);
    EXPECT_EQ(d.numInputs, 2);
    EXPECT_EQ(d.inputs[1].numChannels, 1);
    EXPECT_EQ(d.inputs[0].channelBuffers32[1], b.input(0, 1));
    EXPECT_EQ(d.outputs[0].channelBuffers32[0], b.output(0, 0));
    ASSERT_EQ(d.processContext, &b.context());
    EXPECT_FALSE(d.processContext->state & ProcessContext::kTempoValid);

    b.setTempo(120.0);
    b.setPlaying(true);
    // 44100 samples at 44100 Hz are one second, which at 120 beats per minute is two quarter
    // notes.
    b.advance(44100);
    const ProcessContext& c = b.context();
    EXPECT_TRUE(c.state & ProcessContext::kTempoValid);
    EXPECT_TRUE(c.state & ProcessContext::kPlaying);
    EXPECT_EQ(c.projectTimeSamples, 44100);
    EXPECT_DOUBLE_EQ(c.projectTimeMusic, 2.0);
    b.setPlaying(false);
    b.clearTempo();
    EXPECT_FALSE(b.context().state & (ProcessContext::kPlaying | ProcessContext::kTempoValid));
    // A host may pass no context at all, and the pointer is then null.
    b.useContext(false);
    EXPECT_EQ(b.prepare(16).processContext, nullptr);
}

TEST(ComponentHandler, RecordsEditsDirtyMarksAndRestarts) {
    auto handler = owned(new ComponentHandler);
    auto forwarded = owned(new ParameterChanges);
    handler->forwardEditsTo(forwarded);
    // Held as a plain pointer, so the test has to give back the reference from new itself at the
    // end.
    auto* controller = new EditController;
    ASSERT_EQ(controller->setComponentHandler(handler), kResultTrue);
    controller->beginEdit(5);
    controller->performEdit(5, 0.75);
    controller->endEdit(5);
    controller->setDirty(true);
    controller->startGroupEdit();
    controller->finishGroupEdit();
    handler->restartComponent(kParamValuesChanged | kLatencyChanged);
    // Begin, perform and end make three entries; the dirty mark, the group edit and the restart
    // are kept in records of their own.
    ASSERT_EQ(handler->edits.size(), 3u);
    EXPECT_EQ(handler->edits[0].kind, ComponentHandler::EditKind::Begin);
    EXPECT_EQ(handler->edits[1].kind, ComponentHandler::EditKind::Perform);
    EXPECT_EQ(handler->edits[1].value, 0.75);
    EXPECT_EQ(handler->edits[2].id, 5u);
    EXPECT_EQ(handler->dirtyCalls, std::vector<bool>{true});
    EXPECT_EQ(handler->groupEditsStarted, 1);
    EXPECT_EQ(handler->restartFlags, std::vector<int32>{kParamValuesChanged | kLatencyChanged});
    ParamValue v;
    // A performed edit is also passed on as a parameter change, the form in which a processor
    // receives it.
    ASSERT_TRUE(forwarded->lastValue(5, v));
    EXPECT_EQ(v, 0.75);
    controller->terminate();  // drops the handler
    EXPECT_EQ(controller->beginEdit(5), kResultFalse);
    controller->release();
}

TEST(PlugFrame, ResizeRequestsAreAnsweredWithOnSizeOrRefused) {
    auto host = owned(new HostApplication);
    // The frame is given the host's run loop by pointer, and host is declared first so that it
    // outlives the frame.
    auto frame = owned(new PlugFrame(&host->runLoop()));
    auto view = owned(new CPluginView);
    ASSERT_EQ(view->setFrame(frame), kResultTrue);
    ViewRect r(0, 0, 300, 200);
    // On acceptance the frame calls the view's onSize, which is how the view comes to report the
    // new width.
    EXPECT_EQ(frame->resizeView(view, &r), kResultOk);
    ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 300);
    frame->setAcceptResize(false);
    ViewRect bigger(0, 0, 900, 600);
    EXPECT_EQ(frame->resizeView(view, &bigger), kResultFalse);
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 300);
    // The refused request is recorded as well as the accepted one.
    EXPECT_EQ(frame->requests.size(), 2u);
    void* obj = nullptr;
    // A view can reach the run loop through its frame, without knowing the host.
    ASSERT_EQ(frame->queryInterface(Linux::IRunLoop::iid, &obj), kResultOk);
    static_cast<FUnknown*>(obj)->release();
    view->setFrame(nullptr);
}

}  // namespace
