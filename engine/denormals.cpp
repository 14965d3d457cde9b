/*
 * Swaps the thread's MXCSR on construction and restores it on destruction.
 */
#include "engine/denormals.h"

#include "engine/simd.h"

namespace VbDsp {

DenormalGuard::DenormalGuard() : saved_(readMxcsr()) { writeMxcsr(saved_ | 0x8000u | 0x0040u); }
DenormalGuard::~DenormalGuard() { writeMxcsr(saved_); }

}
