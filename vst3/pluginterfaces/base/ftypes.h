/*
 * Defines the integer, character and result types that the interfaces are written in. The numbers
 * behind the result codes depend on COM_COMPATIBLE, so code should compare names, not values.
 */
#pragma once

#include <cstdint>

#include "fplatform.h"

namespace Steinberg {

using int8 = char;
using uint8 = uint8_t;
using uchar = unsigned char;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TSize = int64;
using TPtrInt = uintptr_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using tchar = char16;
using CStringA = const char8*;
using CStringW = const char16*;
using CString = const tchar*;
using FIDString = const char8*;
using UCoord = int32;

static const int32 kMaxInt32 = 0x7FFFFFFF;
// The largest uint32, not kMaxInt32 as an unsigned value.
static const uint32 kMaxInt32u = 0xFFFFFFFFu;
static const int64 kMaxInt64 = INT64_MAX;
static const int64 kMinInt64 = INT64_MIN;

using tresult = int32;

#if COM_COMPATIBLE
// These are the COM HRESULT values; the casts turn those with the top bit set into negative int32
// numbers.
enum : tresult {
    kNoInterface = static_cast<tresult>(0x80004002L),
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = static_cast<tresult>(0x80070057L),
    kNotImplemented = static_cast<tresult>(0x80004001L),
    kInternalError = static_cast<tresult>(0x80004005L),
    kNotInitialized = static_cast<tresult>(0x8000FFFFL),
    kOutOfMemory = static_cast<tresult>(0x8007000EL),
};
#else
// Most failures are positive here, so a test for a negative result would miss them; compare with
// kResultOk instead.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};
#endif

// Returns a reference to an argument, a on a tie, so do not keep the result of a call on
// temporaries beyond the full expression.
template <class T>
inline const T& Min(const T& a, const T& b) {
    return b < a ? b : a;
}
template <class T>
inline const T& Max(const T& a, const T& b) {
    return a < b ? b : a;
}

}  // namespace Steinberg
