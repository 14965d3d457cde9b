#include "public.sdk/source/main/moduleinit.h"

#include <algorithm>
#include <utility>
#include <vector>

void* moduleHandle = nullptr;

namespace Steinberg {

void* getPlatformModuleHandle() { return moduleHandle; }

namespace {

// A host may call ModuleExit from its own static destructors at exit, after these lists are gone: then there
// is nothing left to run.
struct FunctionList {
    std::vector<std::pair<uint32, ModuleInitFunction>> entries;
    ~FunctionList() { gone = true; }
    static inline bool gone = false;
};

FunctionList& initFunctions() {
    static FunctionList list;
    return list;
}
FunctionList& termFunctions() {
    static FunctionList list;
    return list;
}

void runAll(FunctionList& list) {
    if (FunctionList::gone) return;
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : list.entries) entry.second();
}

}  // namespace

ModuleInitializer::ModuleInitializer(ModuleInitFunction&& func, uint32 priority) {
    initFunctions().entries.emplace_back(priority, std::move(func));
}

ModuleTerminator::ModuleTerminator(ModuleInitFunction&& func, uint32 priority) {
    termFunctions().entries.emplace_back(priority, std::move(func));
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
