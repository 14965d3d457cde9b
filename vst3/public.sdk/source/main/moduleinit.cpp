#include "public.sdk/source/main/moduleinit.h"

#include <algorithm>
#include <utility>
#include <vector>

void* moduleHandle = nullptr;

namespace Steinberg {

void* getPlatformModuleHandle() { return moduleHandle; }

namespace {

using FunctionList = std::vector<std::pair<uint32, ModuleInitFunction>>;

// Never destroyed, so that a host's ModuleExit from a static destructor at exit still finds them.
FunctionList& initFunctions() {
    static FunctionList& list = *new FunctionList;
    return list;
}
FunctionList& termFunctions() {
    static FunctionList& list = *new FunctionList;
    return list;
}

void runAll(FunctionList& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : list) entry.second();
}

}  // namespace

ModuleInitializer::ModuleInitializer(ModuleInitFunction&& func, uint32 priority) {
    initFunctions().emplace_back(priority, std::move(func));
}

ModuleTerminator::ModuleTerminator(ModuleInitFunction&& func, uint32 priority) {
    termFunctions().emplace_back(priority, std::move(func));
}

}  // namespace Steinberg

bool InitModule() {
    Steinberg::runAll(Steinberg::initFunctions());
    return true;
}

bool DeinitModule() {
    Steinberg::runAll(Steinberg::termFunctions());
    return true;
}
