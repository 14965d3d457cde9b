#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace PellionVB {

// How many bytes from `pos` on fit one UTF-8 sequence (at least 1 unless `pos` is at the end), and in `needed`
// how many that sequence must have: 0 for a byte that starts none. Overlong forms, surrogates and code points
// above U+10FFFF do not fit.
constexpr std::size_t utf8Prefix(std::string_view text, std::size_t pos, std::size_t& needed) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
        needed = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        needed = 0;
        return 1;
    }
    std::size_t length = 1;
    while (length < needed && pos + length < text.size()) {
        const unsigned char b = byte(pos + length);
        if (length == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
        ++length;
    }
    return length;
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes there are not one.
constexpr std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
    std::size_t needed = 0;
    const std::size_t length = utf8Prefix(text, pos, needed);
    return length == needed ? length : 0;
}

constexpr bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8SequenceLength(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The text with U+FFFD in place of each ill-formed part: a sequence cut short, a byte that starts none, and a
// surrogate written as three bytes (as a lenient UTF-16 conversion writes a lone one) each become one U+FFFD.
// Valid text comes back as it is.
std::string replaceInvalidUtf8(std::string_view text);

}
