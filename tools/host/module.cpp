/*
 * Opens a plug-in library, runs its entry function, takes its factory and copies what the factory
 * reports into plain strings and numbers. load works in stages on a Module already held by a smart
 * pointer, storing what it acquires in members so that the destructor can undo it after a late
 * failure as well as after normal use. readClasses comes last and fills the list that findClass
 * searches. Entry and exit names are settled per platform at compile time.
 */
#include "tools/host/module.h"

#include "platform/shared_library.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

namespace pvbhost {

namespace {

// Stops at the first zero or at size, so a field filled to its last byte without a terminator is
// not read past its end.
std::string fixed8(const char8* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

std::string fixed16(const char16* field, size_t size) {
    return Vst::StringConvert::convert(field, static_cast<uint32>(size));
}

// Empty tokens are dropped: "Fx||Delay|" gives "Fx" and "Delay", and an empty text gives an empty
// list.
std::vector<std::string> splitCategories(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // After a trailing bar start equals the size, where substr still returns an empty string
    // instead of throwing.
    while (start <= text.size()) {
        const size_t bar = text.find('|', start);
        const std::string token = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!token.empty()) out.push_back(token);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

#if defined(_WIN32)
// InitDll and ExitDll are optional on Windows.
constexpr bool kEntryRequired = false;
constexpr const char* kEntryName = "InitDll";
constexpr const char* kExitName = "ExitDll";
#else
constexpr bool kEntryRequired = true;
constexpr const char* kEntryName = "ModuleEntry";
constexpr const char* kExitName = "ModuleExit";
#endif

}  // namespace

std::string Module::libraryPathOf(const std::string& path) {
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const std::string suffix = ".vst3";
    // The length test comes first so that the subtraction cannot wrap around. The directory test
    // tells a bundle from a library file with the same suffix.
    if (bundle.size() <= suffix.size() || bundle.compare(bundle.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        !PellionVB::isDirectoryPath(bundle))
        return path;
    const size_t slash = bundle.find_last_of('/');
    const std::string folder = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    return PellionVB::bundleBinaryPath(bundle, folder.substr(0, folder.size() - suffix.size()));
}

bool Module::isLoaded(const std::string& libraryPath) { return PellionVB::sharedLibraryLoaded(libraryPath); }

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error, FUnknown* hostContext) {
    std::unique_ptr<Module> m(new Module);
    m->library = libraryPathOf(path);
    std::string why;
    m->handle = PellionVB::openSharedLibrary(m->library, why);
    if (!m->handle) {
        error = "cannot load " + m->library + ": " + why;
        return nullptr;
    }
    void* entry = PellionVB::sharedLibrarySymbol(m->handle, kEntryName);
    auto exitFn = reinterpret_cast<bool (*)()>(PellionVB::sharedLibrarySymbol(m->handle, kExitName));
    auto getFactory = reinterpret_cast<GetFactoryProc>(PellionVB::sharedLibrarySymbol(m->handle, "GetPluginFactory"));
    if ((kEntryRequired && (!entry || !exitFn)) || !getFactory) {
        error = m->library + " does not export " + (kEntryRequired ? std::string(kEntryName) + ", " + kExitName + " and " : "") +
                "GetPluginFactory";
        PellionVB::closeSharedLibrary(m->handle);
        // Cleared so that the destructor, which runs on this return, does not close the same
        // handle again.
        m->handle = nullptr;
        return nullptr;
    }
#if defined(_WIN32)
    const bool entered = !entry || reinterpret_cast<bool (*)()>(entry)();
#else
    const bool entered = reinterpret_cast<bool (*)(void*)>(entry)(m->handle);
#endif
    if (!entered) {
        error = m->library + ": " + kEntryName + " failed";
        PellionVB::closeSharedLibrary(m->handle);
        m->handle = nullptr;
        return nullptr;
    }
    // Set only once the entry has succeeded, so the destructor does not call the exit function of
    // a module that was not entered.
    m->exitModule = exitFn;
    m->pluginFactory = getFactory();
    if (!m->pluginFactory) {
        error = m->library + " returned no factory";
        return nullptr;  // the destructor leaves the module
    }
    PFactoryInfo fi;
    if (m->pluginFactory->getFactoryInfo(&fi) == kResultOk)
        m->info = {fixed8(fi.vendor, sizeof fi.vendor), fixed8(fi.url, sizeof fi.url),
                   fixed8(fi.email, sizeof fi.email), fi.flags};
    if (hostContext) {
        FUnknownPtr<IPluginFactory3> f3(m->pluginFactory);
        if (f3) f3->setHostContext(hostContext);
    }
    m->readClasses();
    return m;
}

// Each index tries the Unicode record, then the version 2 record, then the basic one, so a factory
// that fails one query can still be listed through the next.
void Module::readClasses() {
    FUnknownPtr<IPluginFactory3> f3(pluginFactory);
    FUnknownPtr<IPluginFactory2> f2(pluginFactory);
    const int32 count = pluginFactory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo c;
        PClassInfoW w;
        PClassInfo2 c2;
        PClassInfo c1;
        if (f3 && f3->getClassInfoUnicode(i, &w) == kResultTrue) {
            c.cid = FUID::fromTUID(w.cid);
            c.category = fixed8(w.category, sizeof w.category);
            // 64 is the array length in characters; sizeof would give 128, twice the field.
            c.name = fixed16(w.name, 64);
            c.vendor = fixed16(w.vendor, 64);
            c.version = fixed16(w.version, 64);
            c.sdkVersion = fixed16(w.sdkVersion, 64);
            c.subCategories = splitCategories(fixed8(w.subCategories, sizeof w.subCategories));
            c.classFlags = w.classFlags;
            c.cardinality = w.cardinality;
        } else if (f2 && f2->getClassInfo2(i, &c2) == kResultTrue) {
            c.cid = FUID::fromTUID(c2.cid);
            c.category = fixed8(c2.category, sizeof c2.category);
            c.name = fixed8(c2.name, sizeof c2.name);
            c.vendor = fixed8(c2.vendor, sizeof c2.vendor);
            c.version = fixed8(c2.version, sizeof c2.version);
            c.sdkVersion = fixed8(c2.sdkVersion, sizeof c2.sdkVersion);
            c.subCategories = splitCategories(fixed8(c2.subCategories, sizeof c2.subCategories));
            c.classFlags = c2.classFlags;
            c.cardinality = c2.cardinality;
        } else if (pluginFactory->getClassInfo(i, &c1) == kResultTrue) {
            c.cid = FUID::fromTUID(c1.cid);
            c.category = fixed8(c1.category, sizeof c1.category);
            c.name = fixed8(c1.name, sizeof c1.name);
            c.cardinality = c1.cardinality;
        } else {
            // A class that no query describes is left out, so positions in classList can differ
            // from the factory's indexes.
            continue;
        }
        if (c.vendor.empty()) c.vendor = info.vendor;
        char8 text[33];
        c.cid.toString(text);
        c.cidString = text;
        classList.push_back(std::move(c));
    }
}

// nth counts matches from zero, since the decrement is reached only when the category is equal.
// The pointer refers into classList and dies with the Module.
const ClassInfo* Module::findClass(const std::string& category, size_t nth) const {
    for (const ClassInfo& c : classList)
        if (c.category == category && nth-- == 0) return &c;
    return nullptr;
}

// The factory's code and the exit function live in the library, so it is closed last. Objects from
// createInstance must be released before this runs for the same reason.
Module::~Module() {
    if (pluginFactory) pluginFactory->release();
    if (exitModule) exitModule();
    PellionVB::closeSharedLibrary(handle);
}

}  // namespace pvbhost
