/*
 * Tests the data exchange helpers that carry blocks from a processor to its controller. In the
 * message fallback, sent blocks wait in the processor until a run loop timer passes them on as
 * messages; with a host queue, the handler locks and frees the host's own blocks instead. Both
 * paths need the same order: connect, activate to open the queue, send, deactivate to close it,
 * disconnect. The tests move the run loop by hand, so delivery happens at known points.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/alloc_counter.h"
#include "public.sdk/source/main/pluginfactory.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tools/host/connection_proxy.h"
#include "tools/host/host_application.h"
#include "tools/host/run_loop.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;

namespace {

constexpr uint32 kBlockSize = 16;
// Also the number of blocks that can be in flight at once, which the fallback test uses up.
constexpr uint32 kBlocks = 4;

// Processor end of the link. It passes connection and activation changes to the handler, which
// opens and closes the queue on them.
class Sender : public AudioEffect {
public:
    // The callback fills in the queue's settings when asked, and true accepts them. The context id
    // 7 comes back with each opening, block and closing on the receiving side, where the tests
    // look for it.
    Sender()
        : dataExchange(this, [](DataExchangeHandler::Config& c, const ProcessSetup&) {
              c.blockSize = kBlockSize;
              c.numBlocks = kBlocks;
              c.alignment = 32;
              c.userContextID = 7;
              return true;
          }) {}
    tresult PLUGIN_API connect(IConnectionPoint* other) override {
        const tresult r = AudioEffect::connect(other);
        // The handler hears of the peer only once the base class has accepted it. getHostContext()
        // returns what initialize() was given, so initialising has to come before connecting.
        if (r == kResultOk) dataExchange.onConnect(other, getHostContext());
        return r;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override {
        // Reverse of connect: the handler lets go while the base class still holds the peer.
        dataExchange.onDisconnect(other);
        return AudioEffect::disconnect(other);
    }
    tresult PLUGIN_API setActive(TBool state) override {
        // forceMessages is read here, so changing it while active has no effect until the next
        // activation.
        if (state)
            dataExchange.onActivate(processSetup, forceMessages);
        else
            dataExchange.onDeactivate();
        return AudioEffect::setActive(state);
    }
    // Audio-thread side: one block holding a sequence number.
    bool sendNumber(uint32 n) {
        DataExchangeBlock b = dataExchange.getCurrentOrNewBlock();
        // No block is available when the queue is closed, disabled or has all its blocks in
        // flight; the caller then gets false and the number is dropped.
        if (b.blockID == InvalidDataExchangeBlockID || !b.data || b.size < kBlockSize) return false;
        // Clears the whole block, as the number fills just its first four bytes.
        std::memset(b.data, 0, b.size);
        std::memcpy(b.data, &n, sizeof n);
        return dataExchange.sendCurrentBlock();
    }
    DataExchangeHandler dataExchange;
    bool forceMessages = false;
};

// Controller end of the link. notify() hands messages to the receiver handler, which calls back
// into the three queue methods; these record what arrived for the tests to compare.
class Receiver : public EditController, public IDataExchangeReceiver {
public:
    tresult PLUGIN_API notify(IMessage* message) override {
        // Messages the handler does not claim still reach the base class.
        if (receiver.onMessage(message)) return kResultOk;
        return EditController::notify(message);
    }
    void PLUGIN_API queueOpened(DataExchangeUserContextID ctx, uint32 blockSize, TBool& background) override {
        opened.push_back({ctx, blockSize});
        // Declines background delivery, which is why the block callback expects its flag to be
        // false.
        background = false;
    }
    void PLUGIN_API queueClosed(DataExchangeUserContextID ctx) override { closed.push_back(ctx); }
    void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID ctx, uint32 numBlocks,
                                                 DataExchangeBlock* blocks, TBool background) override {
        for (uint32 i = 0; i < numBlocks; ++i) {
            uint32 n = 0;
            // A block without data is recorded as 0 rather than skipped, so numbers, sizes and
            // contexts keep matching indexes.
            if (blocks[i].data && blocks[i].size >= sizeof n) std::memcpy(&n, blocks[i].data, sizeof n);
            numbers.push_back(n);
            sizes.push_back(blocks[i].size);
            contexts.push_back(ctx);
            EXPECT_FALSE(background);
        }
    }
    DEFINE_INTERFACES
    DEF_INTERFACE(IDataExchangeReceiver)
    END_DEFINE_INTERFACES(EditController)
    REFCOUNT_METHODS(EditController)

    DataExchangeReceiverHandler receiver{this};
    // Pairs of context id and block size, one for each queueOpened call.
    std::vector<std::pair<uint32, uint32>> opened;
    std::vector<uint32> closed;
    std::vector<uint32> numbers;
    std::vector<uint32> sizes;
    std::vector<uint32> contexts;
};

// A processor and a controller connected through a host, the factory holding the host's run loop.
struct Rig {
    // Members are destroyed in reverse order, so the host, declared first, outlives the factory,
    // both components and the link.
    IPtr<HostApplication> host = owned(new HostApplication);
    IPtr<CPluginFactory> factory = owned(new CPluginFactory(PFactoryInfo("t", "", "", 0)));
    IPtr<Sender> sender = owned(new Sender);
    IPtr<Receiver> receiver = owned(new Receiver);
    Connection link;

    // processorContext replaces the host for the processor alone; the controller and the factory
    // stay with the rig's own. Without giveRunLoop the factory gets no context, and so no run loop
    // to offer.
    explicit Rig(FUnknown* processorContext = nullptr, bool giveRunLoop = true) {
        if (giveRunLoop) factory->setHostContext(static_cast<IHostApplication*>(host.get()));
        FUnknown* context = processorContext ? processorContext : static_cast<IHostApplication*>(host.get());
        sender->initialize(context);
        receiver->initialize(static_cast<IHostApplication*>(host.get()));
        link.connect(sender, receiver);
    }
    ~Rig() {
        // Deactivating comes first because closing the queue still sends waiting blocks and the
        // closing notice, which need the connection.
        sender->setActive(false);
        link.disconnect();
        sender->terminate();
        receiver->terminate();
    }
};

TEST(DataExchangeFallback, BlocksArriveInOrderFromTheProcessorTimer) {
    Rig rig;
    ASSERT_EQ(rig.sender->setActive(true), kResultOk);
    ASSERT_TRUE(rig.sender->dataExchange.usesMessageFallback());
    ASSERT_EQ(rig.receiver->opened.size(), 1u);
    EXPECT_EQ(rig.receiver->opened[0], (std::pair<uint32, uint32>{7, kBlockSize}));
    EXPECT_EQ(rig.host->runLoop().timerCount(), 1u);

    {
        // Sending belongs to the audio thread, so the scope checks that three sends make no
        // allocations.
        pvbtest::AllocScope scope;
        for (uint32 n = 1; n <= 3; ++n) ASSERT_TRUE(rig.sender->sendNumber(n));
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_TRUE(rig.receiver->numbers.empty());  // nothing moves before the timer runs
    rig.host->runLoop().advance(1);
    EXPECT_EQ(rig.receiver->numbers, (std::vector<uint32>{1, 2, 3}));
    EXPECT_EQ(rig.receiver->sizes, (std::vector<uint32>(3, kBlockSize)));
    EXPECT_EQ(rig.receiver->contexts, (std::vector<uint32>(3, 7)));

    // 4 to 7 take all four blocks, so a fifth send has to fail until the timer has delivered them
    // and given the blocks back.
    for (uint32 n = 4; n < 4 + kBlocks; ++n) ASSERT_TRUE(rig.sender->sendNumber(n));
    EXPECT_FALSE(rig.sender->sendNumber(99));  // all blocks in flight
    rig.host->runLoop().advance(1);
    ASSERT_TRUE(rig.sender->sendNumber(8));
    rig.host->runLoop().advance(5);
    EXPECT_EQ(rig.receiver->numbers, (std::vector<uint32>{1, 2, 3, 4, 5, 6, 7, 8}));

    ASSERT_TRUE(rig.sender->sendNumber(9));
    rig.sender->setActive(false);  // closing sends what is still queued
    EXPECT_EQ(rig.receiver->numbers.back(), 9u);
    EXPECT_EQ(rig.receiver->closed, std::vector<uint32>{7});
    // Closing also removes the timer, and later sends find no queue.
    EXPECT_EQ(rig.host->runLoop().timerCount(), 0u);
    EXPECT_FALSE(rig.sender->sendNumber(10));
}

TEST(DataExchangeFallback, NoQueueWithoutAUsableRunLoop) {
    struct Case {
        const char* name;
        bool giveRunLoop;
        bool refuseTimers;
    };
#if defined(_WIN32)
    // Without a run loop the Windows timer takes over (tests/windows).
    const Case cases[] = {{"run loop refuses timers", true, true}};
#else
    const Case cases[] = {{"run loop refuses timers", true, true}, {"factory got no run loop", false, false}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(nullptr, c.giveRunLoop);
        // Has to come before activation, since that is when the handler asks for its timer.
        rig.host->runLoop().setRefuseTimers(c.refuseTimers);
        // Activation succeeds even though no queue could be opened: the processor runs on and its
        // sends just return false.
        ASSERT_EQ(rig.sender->setActive(true), kResultOk);
        EXPECT_FALSE(rig.sender->dataExchange.isOpen());
        EXPECT_FALSE(rig.sender->sendNumber(1));
        rig.host->runLoop().advance(10);
        EXPECT_TRUE(rig.receiver->opened.empty());
        EXPECT_TRUE(rig.receiver->numbers.empty());
        // The receiver never heard of an opening, so it must not hear of a closing either.
        rig.sender->setActive(false);
        EXPECT_TRUE(rig.receiver->closed.empty());
    }
}

TEST(DataExchangeReceiver, IgnoresOtherMessagesAndToleratesMissingData) {
    auto host = owned(new HostApplication);
    auto receiver = owned(new Receiver);
    auto msg = owned(static_cast<IMessage*>(new HostMessage));
    msg->setMessageID("Something.Else");
    EXPECT_FALSE(receiver->receiver.onMessage(msg));
    EXPECT_FALSE(receiver->receiver.onMessage(nullptr));
    msg->setMessageID("DataExchange");
    // The message has the right id but no attributes. It is still claimed and arrives as one block
    // of size 0, which the receiver records as number 0.
    EXPECT_TRUE(receiver->receiver.onMessage(msg));
    ASSERT_EQ(receiver->sizes, std::vector<uint32>{0});
    EXPECT_EQ(receiver->numbers, std::vector<uint32>{0});
}

// A host that offers its own data exchange queue.
class QueueHost : public U::Implements<U::Directly<IHostApplication, IDataExchangeHandler>> {
public:
    explicit QueueHost(HostApplication* app) : app(app) {}
    tresult PLUGIN_API getName(String128 name) override { return app->getName(name); }
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override {
        return app->createInstance(cid, iid, obj);
    }
    tresult PLUGIN_API openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks, uint32 alignment,
                                 DataExchangeUserContextID ctx, DataExchangeQueueID* outID) override {
        opened = {processor != nullptr, blockSize, numBlocks, alignment, ctx};
        // One block of storage serves the whole queue, whatever numBlocks asks for, because
        // lockBlock hands out one block at a time.
        storage.assign(blockSize, 0);
        *outID = 3;
        return kResultTrue;
    }
    tresult PLUGIN_API closeQueue(DataExchangeQueueID id) override {
        closedQueue = id;
        return kResultTrue;
    }
    tresult PLUGIN_API lockBlock(DataExchangeQueueID id, DataExchangeBlock* block) override {
        // A second lock fails until freeBlock has returned the first. Queue id 3 and block id 42
        // are fixed values that the test compares with.
        if (id != 3 || locked) return kResultFalse;
        locked = true;
        *block = {storage.data(), static_cast<uint32>(storage.size()), 42};
        return kResultTrue;
    }
    tresult PLUGIN_API freeBlock(DataExchangeQueueID id, DataExchangeBlockID blockID, TBool send) override {
        if (id != 3 || blockID != 42) return kResultFalse;
        locked = false;
        (send ? sent : discarded)++;
        return kResultTrue;
    }
    struct Opened {
        bool hadProcessor;
        uint32 blockSize, numBlocks, alignment, ctx;
    } opened{};
    // Not owned: the app has to outlive this object, so the test creates it first.
    HostApplication* app;
    std::vector<uint8> storage;
    bool locked = false;
    int sent = 0, discarded = 0;
    // Starts invalid, so that the test can tell a real closeQueue call from none.
    DataExchangeQueueID closedQueue = InvalidDataExchangeQueueID;
};

TEST(DataExchangeHostQueue, UsedWhenTheHostOffersIt) {
    auto app = owned(new HostApplication);
    auto queueHost = owned(new QueueHost(app));
    {
        // Only the processor sees the queue host. The rig's own host still has a run loop, so its
        // timer count of 0 below shows that the fallback was not started.
        Rig rig(static_cast<IHostApplication*>(queueHost.get()));
        ASSERT_EQ(rig.sender->setActive(true), kResultOk);
        EXPECT_TRUE(rig.sender->dataExchange.isOpen());
        EXPECT_FALSE(rig.sender->dataExchange.usesMessageFallback());
        EXPECT_TRUE(queueHost->opened.hadProcessor);
        EXPECT_EQ(queueHost->opened.blockSize, kBlockSize);
        EXPECT_EQ(queueHost->opened.numBlocks, kBlocks);
        EXPECT_EQ(queueHost->opened.alignment, 32u);
        EXPECT_EQ(queueHost->opened.ctx, 7u);
        EXPECT_EQ(rig.host->runLoop().timerCount(), 0u);

        ASSERT_TRUE(rig.sender->sendNumber(5));
        EXPECT_EQ(queueHost->sent, 1);
        // The last block went with the send, so this locks a new one. Asking again must return
        // that same block, as this host would refuse a second lock.
        DataExchangeBlock b = rig.sender->dataExchange.getCurrentOrNewBlock();
        EXPECT_EQ(b.blockID, 42u);
        EXPECT_EQ(rig.sender->dataExchange.getCurrentOrNewBlock().data, b.data);  // the same block until sent
        EXPECT_TRUE(rig.sender->dataExchange.discardCurrentBlock());
        EXPECT_EQ(queueHost->discarded, 1);
        // Disabling stops sends while the queue stays open, so enabling needs no new activation.
        rig.sender->dataExchange.enable(false);
        EXPECT_FALSE(rig.sender->sendNumber(6));
        rig.sender->dataExchange.enable(true);
        rig.sender->setActive(false);
        EXPECT_EQ(queueHost->closedQueue, 3u);
        // Opening messages belong to the fallback, and this host does not call the receiver
        // itself.
        EXPECT_TRUE(rig.receiver->opened.empty());
    }
    {
        Rig rig(static_cast<IHostApplication*>(queueHost.get()));
        // Set before activation, where it is read: the host offers its queue again, yet the number
        // travels by message and arrives after one turn of the run loop.
        rig.sender->forceMessages = true;
        ASSERT_EQ(rig.sender->setActive(true), kResultOk);
        EXPECT_TRUE(rig.sender->dataExchange.usesMessageFallback());
        ASSERT_TRUE(rig.sender->sendNumber(11));
        rig.host->runLoop().advance(1);
        EXPECT_EQ(rig.receiver->numbers, std::vector<uint32>{11});
    }
}

}  // namespace
