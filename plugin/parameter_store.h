#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "plugin/parameter_table.h"

namespace PellionVB {

// The processor's stored values, shared by the audio thread and the message threads. Every value is an atomic
// float; a sequence count, odd while a write is under way, gives readers a snapshot of one moment. The audio
// thread never waits: it skips a write that would meet a message thread's, and notices a read that did.
class ParameterStore {
public:
    ParameterStore() {
        for (auto& v : values) v.store(0.0f, std::memory_order_relaxed);
    }
    ParameterStore(const ParameterStore&) = delete;
    ParameterStore& operator=(const ParameterStore&) = delete;

    // Message threads: a consistent copy, waiting out a write under way.
    ParameterValues snapshot() const {
        for (;;) {
            ParameterValues copy;
            if (tryRead(copy)) return copy;
            std::this_thread::yield();
        }
    }

    // Message threads: replaces every value at once, waiting out a write under way.
    void assign(const ParameterValues& next) {
        uint32_t at;
        while (!beginWrite(at)) std::this_thread::yield();
        for (std::size_t i = 0; i < next.size(); ++i) values[i].store(next[i], std::memory_order_relaxed);
        sequence.store(at + 2, std::memory_order_release);
    }

    // Audio thread: edit(values&) -> bool changed, applied to a copy and published. When a message thread is
    // writing at that moment nothing is stored and the result is false: the values being written win.
    template <class Edit>
    bool tryUpdate(Edit&& edit) {
        uint32_t at;
        if (!beginWrite(at)) return false;
        ParameterValues copy;
        for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = values[i].load(std::memory_order_relaxed);
        const bool changed = edit(copy);
        if (changed)
            for (std::size_t i = 0; i < copy.size(); ++i) values[i].store(copy[i], std::memory_order_relaxed);
        sequence.store(changed ? at + 2 : at, std::memory_order_release);
        return changed;
    }

    // Any thread, without waiting: false when a write was under way, and the copy may then be mixed.
    bool tryRead(ParameterValues& out) const {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        return (before & 1u) == 0 && sequence.load(std::memory_order_relaxed) == before;
    }

private:
    // Takes the even sequence to odd; false when another write holds it.
    bool beginWrite(uint32_t& at) {
        at = sequence.load(std::memory_order_relaxed);
        if ((at & 1u) != 0 || !sequence.compare_exchange_strong(at, at + 1, std::memory_order_acquire)) return false;
        std::atomic_thread_fence(std::memory_order_release);
        return true;
    }

    std::array<std::atomic<float>, kParameterCount> values;
    std::atomic<uint32_t> sequence{0};
};

}
