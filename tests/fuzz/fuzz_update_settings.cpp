// update-settings.txt: whatever the bytes, the settings are clean and read back from their own text unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/update_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PellionVB;
    const UpdateSettings s = parseUpdateSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!s.skipVersion.empty() && !isValidVersion(s.skipVersion)) std::abort();
    if (s.remindUntil < 0) std::abort();
    const std::string text = formatUpdateSettings(s);
    const UpdateSettings back = parseUpdateSettings(text);
    if (back.check != s.check || back.skipVersion != s.skipVersion || back.remindUntil != s.remindUntil)
        std::abort();
    if (formatUpdateSettings(back) != text) std::abort();
    return 0;
}
