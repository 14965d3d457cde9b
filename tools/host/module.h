#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

namespace pvbhost {

using namespace Steinberg;

struct ClassInfo {
    FUID cid;
    std::string cidString;  // 32 hex digits
    std::string category;
    std::string name;
    std::string vendor;  // the factory's vendor when the class gives none
    std::string version;
    std::string sdkVersion;
    std::vector<std::string> subCategories;
    uint32 classFlags = 0;
    int32 cardinality = 0;
};

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    int32 flags = 0;
};

// A loaded module: dlopen (LoadLibraryW), ModuleEntry (InitDll), GetPluginFactory and the host context on
// load; the factory reference, ModuleExit (ExitDll) and dlclose (FreeLibrary) on destruction, in that order.
class Module {
public:
    // path is a NAME.vst3 bundle folder or the shared library itself. Null with a message on failure.
    static std::unique_ptr<Module> load(const std::string& path, std::string& error, FUnknown* hostContext = nullptr);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // NAME.vst3/Contents/<machine>-linux/NAME.so (x86_64-win/NAME.vst3) for a bundle; other paths unchanged.
    static std::string libraryPathOf(const std::string& path);
    // Whether the library is still mapped in this process.
    static bool isLoaded(const std::string& libraryPath);

    IPluginFactory* factory() const { return pluginFactory; }
    const FactoryInfo& factoryInfo() const { return info; }
    const std::vector<ClassInfo>& classes() const { return classList; }
    const ClassInfo* findClass(const std::string& category, size_t nth = 0) const;
    const std::string& libraryPath() const { return library; }

    template <class I>
    IPtr<I> createInstance(const FUID& cid) const {
        void* obj = nullptr;
        if (pluginFactory->createInstance(cid, I::iid, &obj) != kResultOk || !obj) return {};
        return owned(static_cast<I*>(obj));
    }

private:
    Module() = default;
    void readClasses();

    void* handle = nullptr;
    IPluginFactory* pluginFactory = nullptr;
    bool (*exitModule)() = nullptr;
    std::string library;
    FactoryInfo info;
    std::vector<ClassInfo> classList;
};

}  // namespace pvbhost
