// The render command's options: the input split at NUL bytes into arguments. Parsing either refuses with an
// error (printed on one line by the command) or gives options within their limits; every --set and --impulse of
// accepted options is resolved.
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/render/render_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    std::string error;
    const auto options = pvbrender::parseRenderOptions(args, error);
    if (!options) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (options->blockSize < 1 || !(options->seconds > 0) || !(options->rate >= 8000 && options->rate <= 384000))
        std::abort();
    if (options->tailSeconds && !(*options->tailSeconds >= 0)) std::abort();
    for (const std::string& set : options->sets) {
        const auto a = pvbrender::resolveAssignment(set, error);
        if (a && !(a->normalized >= 0.0 && a->normalized <= 1.0) && !a->toggle) std::abort();
    }
    if (!options->impulse.empty()) {
        const auto impulse = pvbrender::parseImpulseArgument(options->impulse, error);
        if (impulse && impulse->kind != 1 && impulse->kind != 2) std::abort();
    }
    return 0;
}
