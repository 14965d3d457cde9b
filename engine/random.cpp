/*
 * Seeding draws both end points, so the curve starts at a random value.
 */
#include "engine/random.h"

namespace VbDsp {

void SmoothRandom::seed(uint32_t s) {
    state = s ? s : 0x9E3779B9u;
    previous = bipolar();
    target = bipolar();
    phase = 0.0;
}

}
