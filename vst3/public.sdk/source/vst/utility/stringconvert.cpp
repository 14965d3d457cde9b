/*
 * Converts text between UTF-8 and UTF-16 by decoding one code point at a time and encoding it
 * again in the other form. Malformed input does not stop a conversion: it yields U+FFFD and
 * decoding goes on behind it. The pointer overloads first measure the string and then share
 * fromUtf16 with the std::u16string overload.
 */
#include "public.sdk/source/vst/utility/stringconvert.h"

namespace Steinberg {
namespace Vst {
namespace StringConvert {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair. U+1F600 leaves 0xF600 after the
// subtraction; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string fromUtf16(const TChar* str, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t u = str[i];
        // The length test comes before the look at the next unit, so a high surrogate at the very
        // end is not paired with anything and is replaced below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && str[i + 1] >= 0xDC00 && str[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(str[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        appendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::u16string convert(const std::string& utf8Str) {
    std::u16string out;
    out.reserve(utf8Str.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8Str.data());
    const size_t n = utf8Str.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        int extra;
        char32_t cp;
        char32_t minimum;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            // The minimum is the smallest code point that needs this length. It rejects overlong
            // forms such as C0 80, which would decode to 0.
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= size_t(extra); ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        if (j <= size_t(extra) || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            appendUtf16(out, kReplacement);
            // Skips only the bytes accepted so far. For E2 82 41 that is two bytes and one U+FFFD,
            // and 41 is then read afresh as "A".
            i += j;
            continue;
        }
        appendUtf16(out, cp);
        i += j;
    }
    return out;
}

bool convert(const std::string& utf8Str, TChar* str, uint32 maxCharacters) {
    if (!str || maxCharacters == 0) return false;
    const std::u16string wide = convert(utf8Str);
    size_t n = wide.size() < maxCharacters - 1 ? wide.size() : maxCharacters - 1;
    // Applies only when the text is cut. With room for 3 units, "A" plus a surrogate pair would be
    // cut after the high half, so n drops from 2 to 1.
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    wide.copy(str, n);
    str[n] = 0;
    return true;
}

bool convert(const std::string& utf8Str, String128 str) { return convert(utf8Str, str, 128); }

std::string convert(const TChar* str) {
    if (!str) return {};
    size_t n = 0;
    while (str[n]) ++n;
    return fromUtf16(str, n);
}

// Reads at most max units, so the source needs no terminator within that range. A pair split by
// the limit ends in U+FFFD.
std::string convert(const TChar* str, uint32 max) {
    if (!str) return {};
    size_t n = 0;
    while (n < max && str[n]) ++n;
    return fromUtf16(str, n);
}

std::string convert(const std::u16string& str) { return fromUtf16(str.data(), str.size()); }

std::u16string fromAscii(const char8* str, uint32 max) {
    std::u16string out;
    if (!str) return out;
    // Going through uint8 prevents sign extension where char8 is signed: byte 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (uint32 i = 0; i < max && str[i]; ++i) out.push_back(static_cast<char16_t>(static_cast<uint8>(str[i])));
    return out;
}

}  // namespace StringConvert
}  // namespace Vst
}  // namespace Steinberg
