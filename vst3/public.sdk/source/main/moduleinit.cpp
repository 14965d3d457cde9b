#include "public.sdk/source/main/moduleinit.h"

#include "base/source/processrecord.h"

#include <algorithm>
#include <utility>
#include <vector>

void* moduleHandle = nullptr;

namespace Steinberg {

void* getPlatformModuleHandle() { return moduleHandle; }

namespace {

using FunctionList = std::vector<std::pair<uint32, ModuleInitFunction>>;

void clearList(FunctionList& list) { FunctionList().swap(list); }

// Valid even for a host's ModuleExit from a static destructor at exit (it then finds them empty).
FunctionList& initFunctions() { return processRecord<FunctionList, clearList>(); }
struct TermList : FunctionList {};
void clearTermList(TermList& list) { TermList().swap(list); }
FunctionList& termFunctions() { return processRecord<TermList, clearTermList>(); }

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
