/*
 * Passes web addresses to the shell's default handler.
 */
#include "platform/url_opener.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/windows/wide_text.h"

namespace PellionVB {

bool openUrlInBrowser(const std::string& url) {
    // The shell would open files and programs as well, so other addresses must stop here.
    if (!isBrowserUrl(url)) return false;
    const std::wstring wide = utf8ToWide(url);
    if (wide.empty()) return false;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The result is no real handle; values above 32 mean success.
    return reinterpret_cast<intptr_t>(result) > 32;
}

}
