/*
 * Sizes and empties the ring; both calls zero the samples and restart writing at index 0.
 */
#include "engine/delay_line.h"

#include <algorithm>

namespace VbDsp {

void DelayLine::resize(uint32_t minimum) {
    uint32_t cap = 1;
    while (cap < minimum) cap <<= 1;
    buffer_.assign(cap, 0.0f);
    mask_ = cap - 1;
    write_ = 0;
}

void DelayLine::clear() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    write_ = 0;
}

}
