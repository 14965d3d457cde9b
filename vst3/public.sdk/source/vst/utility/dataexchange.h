#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Steinberg {
class Timer;
namespace Vst {

class IHostApplication;

// Processor side of the data exchange. Blocks are taken and sent on the audio thread. With a host
// that offers IDataExchangeHandler the host's queue carries them; otherwise they travel as
// "DataExchange" messages sent from a 1 ms timer on the host's run loop.
class DataExchangeHandler {
public:
    struct Config {
        uint32 blockSize = 0;
        uint32 numBlocks = 0;
        uint32 alignment = 32;
        DataExchangeUserContextID userContextID = 0;
    };
    // Fills the configuration for a process setup; false opens no queue.
    using ConfigCallback = std::function<bool(Config& config, const ProcessSetup& setup)>;

    DataExchangeHandler(IAudioProcessor* processor, ConfigCallback&& callback);
    explicit DataExchangeHandler(IAudioProcessor* processor);
    ~DataExchangeHandler();
    DataExchangeHandler(const DataExchangeHandler&) = delete;
    DataExchangeHandler& operator=(const DataExchangeHandler&) = delete;

    void onConnect(IConnectionPoint* other, FUnknown* hostContext);
    void onDisconnect(IConnectionPoint* other);
    void onActivate(const ProcessSetup& setup, bool forceUseMessageHandling = false);
    void onDeactivate();

    // Audio thread: the block being filled, or a new one; {nullptr, 0, InvalidDataExchangeBlockID} when none.
    DataExchangeBlock getCurrentOrNewBlock();
    bool sendCurrentBlock();
    bool discardCurrentBlock();

    void enable(bool state) { enabled = state; }
    bool isEnabled() const { return enabled; }
    // True while a queue is open (host queue or message fallback).
    bool isOpen() const { return mode != Mode::Closed; }
    bool usesMessageFallback() const { return mode == Mode::Messages; }

private:
    enum class Mode { Closed, Host, Messages };

    class IndexRing {
    public:
        void reset(uint32 capacity);
        bool push(uint32 value);
        bool pop(uint32& value);

    private:
        std::unique_ptr<uint32[]> slots;
        uint32 size = 0;
        std::atomic<uint32> head{0};
        std::atomic<uint32> tail{0};
    };

    struct TimerCallback;

    bool openMessageQueue();
    void closeMessageQueue();
    void sendQueuedBlocks();
    void sendMessage(const char* id, bool withBlockSize, const void* data);

    IAudioProcessor* processor;
    ConfigCallback configCallback;
    Config config;
    IPtr<IConnectionPoint> peer;
    IPtr<FUnknown> hostContext;
    IPtr<IDataExchangeHandler> hostHandler;
    std::atomic<bool> enabled{true};
    Mode mode = Mode::Closed;
    DataExchangeQueueID queueID = InvalidDataExchangeQueueID;
    DataExchangeBlock currentBlock{nullptr, 0, InvalidDataExchangeBlockID};

    std::vector<uint8> blockMemory;
    std::vector<void*> blocks;
    IndexRing freeBlocks;
    IndexRing sentBlocks;
    std::unique_ptr<TimerCallback> timerCallback;
    IPtr<Timer> timer;
};

// Controller side of the message fallback: turns the three messages into receiver calls.
class DataExchangeReceiverHandler {
public:
    explicit DataExchangeReceiverHandler(IDataExchangeReceiver* receiver) : receiver(receiver) {}
    // True when the message was a data exchange message.
    bool onMessage(IMessage* msg);

private:
    IDataExchangeReceiver* receiver;
};

}  // namespace Vst
}  // namespace Steinberg
