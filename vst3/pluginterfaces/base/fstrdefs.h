/*
 * Length, comparison and bounded copy for zero-terminated UTF-16 strings, counted in code units.
 */
#pragma once

#include "ftypes.h"

#define STR16(x) u##x

namespace Steinberg {

inline int32 strlen16(const char16* s) {
    int32 n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// Unlike strlen16, this needs two non-null strings. A prefix sorts first: "ab" comes before "abc".
inline int32 strcmp16(const char16* a, const char16* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

// Copies at most size - 1 units and always terminates.
inline void strncpy16(char16* dst, const char16* src, int32 size) {
    if (size <= 0) return;
    int32 i = 0;
    if (src)
        for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

}  // namespace Steinberg
