#pragma once

#include <functional>

#include "pluginterfaces/base/ftypes.h"

namespace Steinberg {

using ModuleInitFunction = std::function<void()>;

// Code run once when the host enters the module (lower priorities first).
struct ModuleInitializer {
    explicit ModuleInitializer(ModuleInitFunction&& func, uint32 priority = 100);
};

// Code run once when the host leaves the module (lower priorities first).
struct ModuleTerminator {
    explicit ModuleTerminator(ModuleInitFunction&& func, uint32 priority = 100);
};

// The module handle given to ModuleEntry (the dlopen handle), null outside it.
void* getPlatformModuleHandle();

}  // namespace Steinberg

bool InitModule();
bool DeinitModule();
