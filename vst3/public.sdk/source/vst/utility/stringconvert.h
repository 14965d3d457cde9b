#pragma once

#include <string>

#include "pluginterfaces/vst/vsttypes.h"

namespace Steinberg {
namespace Vst {
namespace StringConvert {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string convert(const std::string& utf8Str);
// UTF-8 into a 128-unit string, cut at 127 units (never inside a surrogate pair), always terminated.
bool convert(const std::string& utf8Str, String128 str);
// The same into a buffer of maxCharacters units including the terminator.
bool convert(const std::string& utf8Str, TChar* str, uint32 maxCharacters);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string convert(const TChar* str);
std::string convert(const TChar* str, uint32 max);
std::string convert(const std::u16string& str);

// ASCII bytes of an 8-bit string of at most max characters, widened.
std::u16string fromAscii(const char8* str, uint32 max = kMaxInt32u);

}  // namespace StringConvert
}  // namespace Vst
}  // namespace Steinberg
