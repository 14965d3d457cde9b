#pragma once
#include <string>

namespace PellionVB {

// UTF-8 to UTF-16 and back with the Win32 converters; malformed input gives the empty text.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
std::string wideToUtf8(const wchar_t* text);
// The system code page (narrow paths such as the user data folder) to UTF-16.
std::wstring codePageToWide(const std::string& text);

}
