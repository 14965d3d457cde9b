/*
 * Converts text in two passes: the first measures, the second fills a string of exactly that size.
 * Empty, oversized and unconvertible input all give empty text, so callers cannot tell them apart.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>
#include <cwchar>

namespace PellionVB {

namespace {

std::wstring toWide(UINT codePage, DWORD flags, const std::string& text) {
    // The converters take int lengths and treat a length of zero as an error.
    if (text.empty() || text.size() > INT_MAX) return {};
    // With an explicit length no terminator is counted: "abc" gives n = 3.
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n) != n) return {};
    return out;
}

}  // namespace

std::wstring utf8ToWide(const std::string& text) { return toWide(CP_UTF8, MB_ERR_INVALID_CHARS, text); }

// Without the strict flag, invalid bytes do not fail the conversion.
std::wstring codePageToWide(const std::string& text) { return toWide(CP_ACP, 0, text); }

std::string wideToUtf8(const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), n, nullptr, nullptr) != n)
        return {};
    return out;
}

// Stops at the first zero unit, while the string overload converts the full length.
std::string wideToUtf8(const wchar_t* text) { return text ? wideToUtf8(std::wstring(text)) : std::string(); }

}  // namespace PellionVB
