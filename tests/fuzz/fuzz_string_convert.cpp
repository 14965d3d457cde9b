/*
 * Runs the input through the SDK's string conversions, as UTF-8 and then as little-endian UTF-16,
 * and aborts if text that was already converted once changes on a round trip.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "public.sdk/source/vst/utility/stringconvert.h"

using namespace Steinberg::Vst;

// Any bytes as UTF-8 and as UTF-16: conversions stay in bounds and valid output survives a round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = StringConvert::convert(bytes);
    const std::string back = StringConvert::convert(wide);
    // Compared with wide, not bytes, because malformed input need not survive the first
    // conversion.
    if (StringConvert::convert(back) != wide) std::abort();

    String128 fixed;
    StringConvert::convert(bytes, fixed);
    // String128 has 128 units, the last needed for the terminator.
    if (std::u16string(fixed).size() > 127) std::abort();

    // An odd last byte is dropped: five bytes give two units.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string narrow = StringConvert::convert(units);
    if (StringConvert::convert(StringConvert::convert(narrow)) != narrow) std::abort();
    return 0;
}
