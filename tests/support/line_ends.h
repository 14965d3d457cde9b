#pragma once
#include <string>

namespace pvbtest {

// Text written through a text-mode stream: "\n" becomes the platform's line end (CR LF on Windows).
inline std::string withPlatformLineEnds(const std::string& text) {
#if defined(_WIN32)
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

}
