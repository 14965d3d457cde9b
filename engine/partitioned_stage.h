#pragma once
#include <array>
#include <cstdint>

#include "engine/fft.h"

namespace VbDsp {

// What every uniformly partitioned convolution stage of block B holds: its real FFT of size 2B, per input channel
// the spectra of past blocks (one 2B slot each), per output channel an accumulator (2B) and an output (B), two work
// buffers (2B), and how its partition jobs are spread over the ticks of the following block.
struct PartitionedStage {
    int32_t block = 0;
    int32_t partitions = 0;
    FftSetup fft;
    std::array<AlignedBuffer, 2> inputSpectra;
    std::array<AlignedBuffer, 2> accumulators;
    std::array<AlignedBuffer, 2> outputs;
    AlignedBuffer work, scratch;
    int32_t tickInBlock = 0;
    int32_t ticksPerBlock = 1;
    int32_t historySlot = 0;
    int32_t jobsPerBlock = 0;
    int32_t jobsPerTick = 0;
    int32_t jobsDone = 0;
};

}
