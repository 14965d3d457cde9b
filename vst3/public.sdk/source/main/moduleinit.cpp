/*
 * Collects callbacks registered by ModuleInitializer and ModuleTerminator objects and runs them
 * when the module's entry and exit code calls InitModule and DeinitModule. Running a list does not
 * empty it, so a later entry runs the same callbacks again.
 */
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

struct FunctionLists {
    FunctionList init;
    FunctionList term;
};

void clearLists(FunctionLists& lists) {
    // Swapping with a temporary frees the storage too, which clear would keep.
    FunctionList().swap(lists.init);
    FunctionList().swap(lists.term);
}

// Valid even for a host's ModuleExit from a static destructor at exit (it then finds them empty).
FunctionLists& functionLists() { return processRecord<FunctionLists, clearLists>(); }

void runAll(FunctionList& list) {
    // The stable sort keeps registration order among equals: priorities 100, 50, 100 run as 50,
    // first 100, second 100.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A callback must not register into this same list, as growth could invalidate the loop's
    // iterators.
    for (auto& entry : list) entry.second();
}

}  // namespace

ModuleInitializer::ModuleInitializer(ModuleInitFunction&& func, uint32 priority) {
    functionLists().init.emplace_back(priority, std::move(func));
}

ModuleTerminator::ModuleTerminator(ModuleInitFunction&& func, uint32 priority) {
    functionLists().term.emplace_back(priority, std::move(func));
}

}  // namespace Steinberg

bool InitModule() {
    Steinberg::runAll(Steinberg::functionLists().init);
    return true;
}

bool DeinitModule() {
    Steinberg::runAll(Steinberg::functionLists().term);
    return true;
}
