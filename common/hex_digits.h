#pragma once
#include <cstddef>
#include <string_view>

namespace pvb {

// The four hex digits at `index` of `text` (either case), as of a JSON "\u" escape. False when there are fewer
// than four or one is not a hex digit; `value` is then left alone.
constexpr bool parseHex4(std::string_view text, std::size_t index, int& value) {
    if (index > text.size() || text.size() - index < 4) return false;
    int v = 0;
    for (std::size_t i = index; i < index + 4; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + d;
    }
    value = v;
    return true;
}

}  // namespace pvb
