/*
 * Carries fixed-size blocks from the audio thread to a receiver, through the host's queue when one
 * opens and otherwise through memory and messages of its own. In the fallback only block indices
 * move between threads: an index is popped from freeBlocks, becomes the current block, goes into
 * sentBlocks, and returns to freeBlocks once the timer has sent its data. onConnect must come
 * before onActivate, since it supplies the peer and the host interfaces that opening a queue
 * relies on. The receiver half turns the messages back into calls.
 */
#include "public.sdk/source/vst/utility/dataexchange.h"

#include <cstring>

#include "base/source/timer.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

namespace Steinberg {
namespace Vst {

namespace {
// Both halves of the exchange use these strings, so a change affects sender and receiver together.
// The first three are message IDs, the others attribute names.
const char* const kQueueOpenedID = "DataExchangeQueueOpened";
const char* const kQueueClosedID = "DataExchangeQueueClosed";
const char* const kBlockID = "DataExchange";
const char* const kUserContextAttr = "UserContextID";
const char* const kBlockSizeAttr = "BlockSize";
const char* const kDataAttr = "Data";

// The invalid block ID, not the null data pointer, is what the code tests to see whether a block
// is held.
const DataExchangeBlock kNoBlock{nullptr, 0, InvalidDataExchangeBlockID};
}  // namespace

void DataExchangeHandler::IndexRing::reset(uint32 capacity) {
    // One slot always stays empty, so that head equal to tail can only mean an empty ring. With
    // capacity 2 there are 3 slots: after two pushes tail is 2, the next position wraps to 0,
    // equals head, and a third push is refused.
    size = capacity + 1;
    slots.reset(new uint32[size]);
    head = 0;
    tail = 0;
}

bool DataExchangeHandler::IndexRing::push(uint32 value) {
    const uint32 t = tail.load(std::memory_order_relaxed);
    const uint32 next = (t + 1) % size;
    // The acquire pairs with the release in pop, so a slot is reused only after its old value has
    // been read. The relaxed load of tail relies on a single pushing thread.
    if (next == head.load(std::memory_order_acquire)) return false;
    slots[t] = value;
    // Publishes the slot together with the new tail; storing tail first would let pop read a slot
    // not yet written.
    tail.store(next, std::memory_order_release);
    return true;
}

bool DataExchangeHandler::IndexRing::pop(uint32& value) {
    const uint32 h = head.load(std::memory_order_relaxed);
    if (h == tail.load(std::memory_order_acquire)) return false;
    value = slots[h];
    head.store((h + 1) % size, std::memory_order_release);
    return true;
}

struct DataExchangeHandler::TimerCallback : ITimerCallback {
    explicit TimerCallback(DataExchangeHandler& h) : handler(h) {}
    void onTimer(Timer*) override { handler.sendQueuedBlocks(); }
    DataExchangeHandler& handler;
};

DataExchangeHandler::DataExchangeHandler(IAudioProcessor* proc, ConfigCallback&& callback)
    : processor(proc), configCallback(std::move(callback)) {}

DataExchangeHandler::DataExchangeHandler(IAudioProcessor* proc) : processor(proc) {}

DataExchangeHandler::~DataExchangeHandler() { onDeactivate(); }

void DataExchangeHandler::onConnect(IConnectionPoint* other, FUnknown* context) {
    peer = other;
    hostContext = context;
    hostHandler = nullptr;
    if (context) {
        IDataExchangeHandler* h = nullptr;
        // A successful query returns a reference that is already counted, so owned takes it over
        // without adding another.
        if (context->queryInterface(IDataExchangeHandler::iid, reinterpret_cast<void**>(&h)) == kResultOk && h)
            hostHandler = owned(h);
    }
}

void DataExchangeHandler::onDisconnect(IConnectionPoint* other) {
    // Must run while peer is still set, because closing sends the remaining blocks and the closed
    // message to it.
    if (mode == Mode::Messages) closeMessageQueue();
    if (other == peer.get()) peer = nullptr;
}

void DataExchangeHandler::onActivate(const ProcessSetup& setup, bool forceUseMessageHandling) {
    if (mode != Mode::Closed) onDeactivate();
    // Starts again from the defaults on each activation, so nothing carries over from the previous
    // setup. Without a callback blockSize stays 0 and no queue opens.
    config = Config{};
    if (configCallback && !configCallback(config, setup)) return;
    if (config.blockSize == 0 || config.numBlocks == 0) return;
    // The fallback divides by the alignment when rounding, so zero becomes 1, meaning no
    // alignment.
    if (config.alignment == 0) config.alignment = 1;
    if (hostHandler && !forceUseMessageHandling) {
        DataExchangeQueueID id = InvalidDataExchangeQueueID;
        // Success with an invalid ID counts as a refusal too, and control falls through to the
        // message queue.
        if (hostHandler->openQueue(processor, config.blockSize, config.numBlocks, config.alignment,
                                   config.userContextID, &id) == kResultTrue &&
            id != InvalidDataExchangeQueueID) {
            queueID = id;
            mode = Mode::Host;
            return;
        }
    }
    if (openMessageQueue()) mode = Mode::Messages;
}

void DataExchangeHandler::onDeactivate() {
    if (mode == Mode::Host) {
        // A block still held goes back to the host unsent, and this has to happen before its queue
        // is closed.
        if (currentBlock.blockID != InvalidDataExchangeBlockID)
            hostHandler->freeBlock(queueID, currentBlock.blockID, false);
        hostHandler->closeQueue(queueID);
        queueID = InvalidDataExchangeQueueID;
    } else if (mode == Mode::Messages) {
        closeMessageQueue();
    }
    currentBlock = kNoBlock;
    mode = Mode::Closed;
}

bool DataExchangeHandler::openMessageQueue() {
    FUnknownPtr<IHostApplication> host(hostContext);
    if (!host || !peer) return false;
    timerCallback = std::make_unique<TimerCallback>(*this);
    timer = owned(Timer::create(timerCallback.get(), 1));
    if (!timer) {
        timerCallback.reset();
        return false;
    }
    // Rounds the block size up so that each block starts aligned: 100 bytes at alignment 32 give
    // (100 + 31) / 32 * 32 = 128. The extra alignment bytes in the allocation leave room to move
    // the base up to the first aligned address.
    const size_t stride = (config.blockSize + config.alignment - 1) / config.alignment * config.alignment;
    blockMemory.assign(stride * config.numBlocks + config.alignment, 0);
    auto base = reinterpret_cast<uintptr_t>(blockMemory.data());
    base = (base + config.alignment - 1) / config.alignment * config.alignment;
    blocks.resize(config.numBlocks);
    freeBlocks.reset(config.numBlocks);
    sentBlocks.reset(config.numBlocks);
    for (uint32 i = 0; i < config.numBlocks; ++i) {
        blocks[i] = reinterpret_cast<void*>(base + i * stride);
        // All indices start out free. Each ring has capacity for numBlocks, enough to hold the
        // full set.
        freeBlocks.push(i);
    }
    sendMessage(kQueueOpenedID, true, nullptr);
    return true;
}

void DataExchangeHandler::closeMessageQueue() {
    // The timer stops before its callback object is destroyed. The remaining blocks then go out
    // ahead of the closed message, while the block memory still exists; a block being filled is
    // dropped.
    if (timer) {
        timer->stop();
        timer = nullptr;
    }
    timerCallback.reset();
    sendQueuedBlocks();
    sendMessage(kQueueClosedID, false, nullptr);
    currentBlock = kNoBlock;
    blocks.clear();
    blockMemory.clear();
    mode = Mode::Closed;
}

void DataExchangeHandler::sendMessage(const char* id, bool withBlockSize, const void* data) {
    FUnknownPtr<IHostApplication> host(hostContext);
    if (!host || !peer) return;
    IMessage* msg = allocateMessage(host);
    if (!msg) return;
    msg->setMessageID(id);
    if (IAttributeList* attrs = msg->getAttributes()) {
        attrs->setInt(kUserContextAttr, config.userContextID);
        if (withBlockSize) attrs->setInt(kBlockSizeAttr, config.blockSize);
        // Sends the full configured block size, however much of the block was filled.
        if (data) attrs->setBinary(kDataAttr, data, config.blockSize);
    }
    peer->notify(msg);
    msg->release();
}

void DataExchangeHandler::sendQueuedBlocks() {
    uint32 index;
    while (sentBlocks.pop(index)) {
        sendMessage(kBlockID, false, blocks[index]);
        // The index becomes free only after notify has returned, so the audio thread cannot refill
        // the block while it is being delivered. It is recycled even if no message could be
        // allocated, in which case the data is lost.
        freeBlocks.push(index);
    }
}

DataExchangeBlock DataExchangeHandler::getCurrentOrNewBlock() {
    // Disabling hides a held block but does not release it: after enabling again the same block is
    // returned, and sendCurrentBlock still works in between.
    if (!enabled.load(std::memory_order_relaxed) || mode == Mode::Closed) return kNoBlock;
    if (currentBlock.blockID != InvalidDataExchangeBlockID) return currentBlock;
    if (mode == Mode::Host) {
        DataExchangeBlock block = kNoBlock;
        if (hostHandler->lockBlock(queueID, &block) == kResultTrue && block.blockID != InvalidDataExchangeBlockID)
            currentBlock = block;
        return currentBlock;
    }
    uint32 index;
    // With no free index the result is the empty block, and the caller has to do without until the
    // timer returns one.
    if (freeBlocks.pop(index)) currentBlock = {blocks[index], config.blockSize, index};
    return currentBlock;
}

// Gives up the current block whether or not sending succeeds, so a failed send cannot be retried.
// In message mode true means queued for the timer, not delivered.
bool DataExchangeHandler::sendCurrentBlock() {
    if (currentBlock.blockID == InvalidDataExchangeBlockID) return false;
    bool ok;
    if (mode == Mode::Host)
        ok = hostHandler->freeBlock(queueID, currentBlock.blockID, true) == kResultTrue;
    else
        ok = sentBlocks.push(currentBlock.blockID);
    currentBlock = kNoBlock;
    return ok;
}

bool DataExchangeHandler::discardCurrentBlock() {
    if (currentBlock.blockID == InvalidDataExchangeBlockID) return false;
    bool ok;
    if (mode == Mode::Host)
        ok = hostHandler->freeBlock(queueID, currentBlock.blockID, false) == kResultTrue;
    else
        ok = freeBlocks.push(currentBlock.blockID);
    currentBlock = kNoBlock;
    return ok;
}

bool DataExchangeReceiverHandler::onMessage(IMessage* msg) {
    if (!msg || !receiver) return false;
    const char* id = msg->getMessageID();
    if (!id) return false;
    IAttributeList* attrs = msg->getAttributes();
    int64 context = 0;
    if (std::strcmp(id, kQueueOpenedID) == 0) {
        int64 blockSize = 0;
        if (attrs) {
            attrs->getInt(kUserContextAttr, context);
            attrs->getInt(kBlockSizeAttr, blockSize);
        }
        TBool background = false;
        receiver->queueOpened(static_cast<DataExchangeUserContextID>(context), static_cast<uint32>(blockSize),
                              background);
        return true;
    }
    if (std::strcmp(id, kQueueClosedID) == 0) {
        if (attrs) attrs->getInt(kUserContextAttr, context);
        receiver->queueClosed(static_cast<DataExchangeUserContextID>(context));
        return true;
    }
    if (std::strcmp(id, kBlockID) == 0) {
        const void* data = nullptr;
        uint32 size = 0;
        if (attrs) {
            attrs->getInt(kUserContextAttr, context);
            if (attrs->getBinary(kDataAttr, data, size) != kResultTrue) data = nullptr, size = 0;
        }
        // The fallback delivers one block per message, with ID 0 in place of the sender's index.
        // The pointer is the one the attribute list supplied; no copy is made here.
        DataExchangeBlock block{const_cast<void*>(data), size, 0};
        receiver->onDataExchangeBlocksReceived(static_cast<DataExchangeUserContextID>(context), 1, &block, false);
        return true;
    }
    return false;
}

}  // namespace Vst
}  // namespace Steinberg
