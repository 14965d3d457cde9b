#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_text.h"

namespace PellionVB {

// The product's web page, fixed when the module is built: the release link whenever none safe is known.
extern const char kProductPageUrl[];

// What the version service says about the newest release.
struct ReleaseInfo {
    std::string version;  // a valid version
    std::string url;      // a safe https link
    std::string notes;    // one line
};

inline constexpr std::size_t kMaxJsonText = 65536;
inline constexpr int kMaxJsonDepth = 32;
inline constexpr std::size_t kMaxVersionText = 64;
inline constexpr std::size_t kMaxNotesText = 300;
inline constexpr std::size_t kMaxUrlText = 2048;

// What one check found out.
enum class ReleaseCheckResult : int {
    Failed = 0,
    NoRelease = 1,  // the service answered 404
    Found = 2,
};

// `release` is written only for Found. Text that is not UTF-8 never reaches it: such a link counts as unsafe,
// and in the notes each byte that starts no UTF-8 sequence becomes U+FFFD.
ReleaseCheckResult parseVersionResponse(uint32_t status, std::string_view body, ReleaseInfo& release);

// One JSON object; its string members land in `members` (cleared first). False on any fault.
bool parseFlatJsonObject(std::string_view text, std::map<std::string, std::string>& members);
bool parseJsonString(std::string_view text, std::size_t& pos, std::string& out);
bool skipJsonValue(std::string_view text, std::size_t& pos, int depth);
void skipJsonWhitespace(std::string_view text, std::size_t& pos);
void appendUtf8(std::string& out, uint32_t codePoint);

// One line: blank runs (bytes up to 0x20 and 0x7F) become one space, ends trimmed; longer than `limit` bytes is
// cut at a UTF-8 boundary and ends in an ellipsis.
std::string collapseAndClip(std::string_view text, std::size_t limit);
// collapseAndClip of the text made valid UTF-8 first, as every text for the user is.
std::string cleanNotes(std::string_view text);

constexpr bool isSafeHttpsUrl(std::string_view text) {
    if (text.size() < 9 || text.size() > kMaxUrlText || !text.starts_with("https://")) return false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    // A link goes to the page as it is: one that is not UTF-8 could not be sent, and altering it could misdirect.
    return isValidUtf8(text);
}

// 1 to 6 dot-separated parts of 1 to 9 ASCII digits each.
bool parseVersion(std::string_view text, std::vector<int>& parts);
bool isValidVersion(std::string_view text);
// False unless both are valid; missing parts count as 0.
bool isNewerVersion(std::string_view candidate, std::string_view reference);

}
