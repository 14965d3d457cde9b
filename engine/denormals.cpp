/*
 * Saves the thread's MXCSR on construction and restores it on destruction.
 */
#include "engine/denormals.h"

#include <xmmintrin.h>

namespace VbDsp {

DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8000u | 0x0040u); }
DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }

}
