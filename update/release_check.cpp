/*
 * Reads the version service's answer, a flat JSON object, into a ReleaseInfo fit to show to the
 * user. parseVersionResponse drives it: the status is judged first, parseFlatJsonObject then
 * gathers the string members, and each field is checked or cleaned on its own. The JSON functions
 * share one cursor, pos, which they move past what they have read. The version functions work on
 * dotted numbers and are also used to decide whether one release is newer than another.
 */
#include "update/release_check.h"

#include <algorithm>

#include "common/hex_digits.h"

#ifndef PVB_PRODUCT_PAGE_URL
#error "PVB_PRODUCT_PAGE_URL must be set by the build"
#endif

namespace PellionVB {

const char kProductPageUrl[] = PVB_PRODUCT_PAGE_URL;
// The page replaces links that fail the same check at run time, so a build with an unfit address
// stops here.
static_assert(isSafeHttpsUrl(PVB_PRODUCT_PAGE_URL), "the product page must be a safe https link");

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isScalarByte(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' || c == '.';
}

// A missing member, an empty one and one whose value was not a string all read as empty text,
// since the parser stores strings alone.
std::string member(const std::map<std::string, std::string>& members, const char* name) {
    const auto it = members.find(name);
    return it == members.end() ? std::string() : it->second;
}

}

ReleaseCheckResult parseVersionResponse(uint32_t status, std::string_view body, ReleaseInfo& release) {
    if (status == 404) return ReleaseCheckResult::NoRelease;
    if (status < 200 || status > 299) return ReleaseCheckResult::Failed;
    std::map<std::string, std::string> members;
    if (!parseFlatJsonObject(body, members)) return ReleaseCheckResult::Failed;
    // Blanks around the number are forgiven. The longest valid version has 6 * 9 digits and 5
    // dots, 59 bytes, so the 64-byte limit cuts none; longer text gains an ellipsis, which
    // isValidVersion refuses.
    std::string version = collapseAndClip(member(members, "version"), kMaxVersionText);
    if (!isValidVersion(version)) return ReleaseCheckResult::Failed;
    std::string url = member(members, "url");
    release.version = std::move(version);
    // A missing or unsafe link does not fail the check: the product page takes its place. The
    // version, in contrast, must be valid.
    release.url = isSafeHttpsUrl(url) ? std::move(url) : std::string(kProductPageUrl);
    release.notes = cleanNotes(member(members, "notes"));
    return ReleaseCheckResult::Found;
}

void skipJsonWhitespace(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
}

bool parseFlatJsonObject(std::string_view text, std::map<std::string, std::string>& members) {
    members.clear();
    if (text.size() > kMaxJsonText) return false;
    std::size_t pos = 0;
    skipJsonWhitespace(text, pos);
    if (pos >= text.size() || text[pos] != '{') return false;
    ++pos;
    skipJsonWhitespace(text, pos);
    // The empty object is handled apart because the loop starts by demanding a name. For the same
    // reason a comma before the closing brace is refused.
    if (pos < text.size() && text[pos] == '}') {
        ++pos;
    } else {
        for (;;) {
            std::string name;
            if (!parseJsonString(text, pos, name)) return false;
            skipJsonWhitespace(text, pos);
            if (pos >= text.size() || text[pos] != ':') return false;
            ++pos;
            skipJsonWhitespace(text, pos);
            if (pos < text.size() && text[pos] == '"') {
                std::string value;
                if (!parseJsonString(text, pos, value)) return false;
                // For a repeated name the last string wins. Members stored before a fault stay in
                // the map, so callers must not use it after false.
                members[std::move(name)] = std::move(value);
            } else if (!skipJsonValue(text, pos, 0)) {
                return false;
            }
            skipJsonWhitespace(text, pos);
            if (pos >= text.size()) return false;
            const char c = text[pos++];
            if (c == '}') break;
            if (c != ',') return false;
            skipJsonWhitespace(text, pos);
        }
    }
    skipJsonWhitespace(text, pos);
    // Anything but blanks after the closing brace makes the whole text invalid.
    return pos == text.size();
}

// Writes one to four bytes by the size of the code point: U+20AC becomes E2 82 AC, from its top 4,
// middle 6 and low 6 bits. Surrogates are not refused here; parseJsonString has to pair them
// first.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool parseJsonString(std::string_view text, std::size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    out.clear();
    // Works on a copy of the position, so pos moves past the closing quote on success and stays
    // put on failure. out may hold part of the string after a failure.
    std::size_t p = pos + 1;
    while (p < text.size()) {
        const char c = text[p++];
        if (c == '"') {
            pos = p;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            // Bytes from 0x80 up are copied unchecked; whether they form valid UTF-8 is settled
            // later, by isSafeHttpsUrl for the link and cleanNotes for the notes.
            out += c;
            continue;
        }
        if (p >= text.size()) return false;
        switch (text[p++]) {
            case '"': out += '"'; break;
            case '/': out += '/'; break;
            case '\\': out += '\\'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                int unit = 0;
                if (!pvb::parseHex4(text, p, unit)) return false;
                p += 4;
                uint32_t cp = static_cast<uint32_t>(unit);
                // A low surrogate can only follow a high one, which consumes it below, so meeting
                // one here means it stands alone.
                if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    int low = 0;
                    if (p + 2 > text.size() || text[p] != '\\' || text[p + 1] != 'u' ||
                        !pvb::parseHex4(text, p + 2, low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    p += 6;
                    // Each half gives ten bits: for D83D and DE00 this is 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600. The step of 6 above covers the backslash, the u and four
                    // digits.
                    cp = 0x10000 + (static_cast<uint32_t>(unit - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default: return false;
        }
    }
    return false;
}

bool skipJsonValue(std::string_view text, std::size_t& pos, int depth) {
    // Each nested level is a recursive call, so this limit bounds the stack that hostile or broken
    // nesting could use. Depth 32 still passes and 33 fails.
    if (depth > kMaxJsonDepth) return false;
    skipJsonWhitespace(text, pos);
    if (pos >= text.size()) return false;
    const char first = text[pos];
    if (first == '"') {
        std::string discarded;
        return parseJsonString(text, pos, discarded);
    }
    if (first != '[' && first != '{') {
        const std::size_t start = pos;
        while (pos < text.size() && isScalarByte(text[pos])) ++pos;
        // A scalar is checked by its bytes and not its grammar, as its value is discarded. An
        // empty run means a character that starts no value, such as the ']' after a trailing
        // comma.
        return pos > start;
    }
    const bool object = first == '{';
    const char closer = object ? '}' : ']';
    ++pos;
    skipJsonWhitespace(text, pos);
    if (pos < text.size() && text[pos] == closer) {
        ++pos;
        return true;
    }
    for (;;) {
        if (object) {
            skipJsonWhitespace(text, pos);
            std::string name;
            if (!parseJsonString(text, pos, name)) return false;
            skipJsonWhitespace(text, pos);
            if (pos >= text.size() || text[pos] != ':') return false;
            ++pos;
        }
        if (!skipJsonValue(text, pos, depth + 1)) return false;
        skipJsonWhitespace(text, pos);
        if (pos >= text.size()) return false;
        const char c = text[pos++];
        if (c == closer) return true;
        if (c != ',') return false;
    }
}

std::string collapseAndClip(std::string_view text, std::size_t limit) {
    std::string out;
    bool pendingBlank = false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            // Notes a blank just when text came before it, and the space is written when the next
            // visible byte arrives. Leading and trailing blanks thus vanish: " a \t b " becomes "a
            // b".
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += c;
    }
    if (out.size() <= limit) return out;
    // Steps back while the byte at the cut continues a sequence, so a character across the limit
    // is dropped whole. With limit 4, "abc" plus a two-byte character is cut to "abc".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // The ellipsis takes three bytes on top of the cut text, so the result can reach limit + 3
    // bytes.
    out += "\xE2\x80\xA6";
    return out;
}

// The repair comes first because the cut in collapseAndClip relies on well-formed sequences.
std::string cleanNotes(std::string_view text) { return collapseAndClip(replaceInvalidUtf8(text), kMaxNotesText); }

bool parseVersion(std::string_view text, std::vector<int>& parts) {
    parts.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
        // An empty part covers empty text, a leading or trailing dot and two dots in a row. Nine
        // digits give at most 999999999, which fits a 32-bit int, so the sum below cannot
        // overflow.
        if (pos == start || pos - start > 9 || parts.size() == 6) return false;
        int value = 0;
        for (std::size_t i = start; i < pos; ++i) value = value * 10 + (text[i] - '0');
        parts.push_back(value);
        if (pos == text.size()) return true;
        if (text[pos] != '.') return false;
        ++pos;
    }
}

bool isValidVersion(std::string_view text) {
    std::vector<int> parts;
    return parseVersion(text, parts);
}

// Compares part by part as numbers, so 1.10 is newer than 1.9, and 1.2 against 1.2.0 is a tie and
// gives false.
bool isNewerVersion(std::string_view candidate, std::string_view reference) {
    std::vector<int> a, b;
    if (!parseVersion(candidate, a) || !parseVersion(reference, b)) return false;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}
