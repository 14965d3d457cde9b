#include "platform/file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace PellionVB {

std::string showImpulseFileDialog(void*) {
    const ImpulseFileDialogOptions options = impulseFileDialogOptions();
    // The folder is in the system code page, like the user data folder it comes from.
    const std::wstring folder = codePageToWide(options.initialFolder);
    const std::wstring title = utf8ToWide(options.title);
    // Name and pattern pairs, each ended by a zero unit, the list by one more.
    std::wstring filter;
    for (const FileDialogFilter& f : options.filters) {
        filter += utf8ToWide(f.name);
        filter += L'\0';
        filter += utf8ToWide(f.pattern);
        filter += L'\0';
    }
    filter += L'\0';

    std::vector<wchar_t> file(4096, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetForegroundWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&dialog)) return {};
    return wideToUtf8(file.data());
}

}
