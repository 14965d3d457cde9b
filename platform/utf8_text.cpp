/*
 * Copies text sequence by sequence, as utf8Prefix measures it, and puts one U+FFFD for each part
 * that falls short.
 */
#include "platform/utf8_text.h"

namespace PellionVB {

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t needed = 0;
        std::size_t length = utf8Prefix(text, pos, needed);
        if (length == needed) {
            out.append(text, pos, length);
        } else {
            // ED A0 80 gets length 1 from utf8Prefix; without the widening to 3 it would become
            // three U+FFFD.
            if (byte(pos) == 0xED && text.size() - pos >= 3 && byte(pos + 1) >= 0xA0 && (byte(pos + 2) & 0xC0) == 0x80)
                length = 3;
            out += kReplacementCharacter;
        }
        pos += length;
    }
    return out;
}

}
