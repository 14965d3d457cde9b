/*
 * Drives a small gain plug-in through the host classes, from finding the library inside its bundle
 * to processing audio, restoring state and unloading. Most tests build a `Loaded`, create a
 * `PluginInstance` from its module, then start, process and stop it in that order. The export and
 * entry-point tests go around `Module` and open the library directly. A loaded library is shared
 * by the whole process, so the tests that count entries or expect an unload rely on earlier tests
 * having let go of it.
 */
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/host/component_handler.h"
#include "tools/host/host_application.h"
#include "tools/host/memory_stream.h"
#include "tools/host/module.h"
#include "tools/host/parameter_changes.h"
#include "tools/host/plugin_instance.h"
#include "tools/host/process_buffers.h"
#include "tools/host/run_loop.h"
#include "platform/shared_library.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace pvbhost;

namespace {

// The path is set by the build and has no trailing slash: the tests append "/Contents/..." to it
// directly.
const std::string kBundle = PVB_TEST_GAIN_BUNDLE;

// Members are destroyed in reverse order, so the module goes before the host object that was
// handed to it. A failed load leaves `module` null, which is why tests assert it first and print
// `error`.
struct Loaded {
    IPtr<HostApplication> host = owned(new HostApplication);
    std::unique_ptr<Module> module;
    std::string error;
    // Loading happens in the body, not in an initialiser, because `error` is declared after
    // `module` and must exist before the load can write to it.
    Loaded() { module = Module::load(kBundle, error, static_cast<IHostApplication*>(host.get())); }
};

#if defined(_WIN32)
// The names in the export directory of a loaded DLL, sorted as the linker writes them.
std::string exportedNames(HMODULE module) {
    // A module handle is the base address of the mapped image, so the relative addresses in the
    // headers can be added to it without translating file offsets.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An image without an export directory gives an empty string, which then fails the comparison
    // in the test.
    if (dir.Size == 0) return {};
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::string out;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) out += std::string(reinterpret_cast<const char*>(base + names[i])) + "\n";
    // Every exported function has a name: nothing is exported by ordinal alone.
    if (exports->NumberOfFunctions != exports->NumberOfNames) out += "(unnamed exports)\n";
    return out;
}

TEST(GainModule, BundleHasTheExpectedLayoutAndExportsOnlyTheEntryPoints) {
    EXPECT_EQ(Module::libraryPathOf(kBundle), kBundle + "/Contents/x86_64-win/PvbTestGain.vst3");
    EXPECT_EQ(Module::libraryPathOf(kBundle + "/"), kBundle + "/Contents/x86_64-win/PvbTestGain.vst3");
    EXPECT_EQ(Module::libraryPathOf("/no/such/Thing.vst3"), "/no/such/Thing.vst3");

    std::string error;
    void* library = PellionVB::openSharedLibrary(Module::libraryPathOf(kBundle), error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(exportedNames(static_cast<HMODULE>(library)), "ExitDll\nGetPluginFactory\nInitDll\n");
    PellionVB::closeSharedLibrary(library);
}
#else
// A trailing slash must not change the result, and a path that is no bundle on disk comes back as
// given.
TEST(GainModule, BundleHasTheExpectedLayoutAndExportsOnlyTheEntryPoints) {
    EXPECT_EQ(Module::libraryPathOf(kBundle), kBundle + "/Contents/x86_64-linux/PvbTestGain.so");
    EXPECT_EQ(Module::libraryPathOf(kBundle + "/"), kBundle + "/Contents/x86_64-linux/PvbTestGain.so");
    EXPECT_EQ(Module::libraryPathOf("/no/such/Thing.vst3"), "/no/such/Thing.vst3");

    // In the output of nm the second column is the symbol type and the third the name. The filter
    // keeps code, data and weak symbols, drops the names the toolchain adds itself, and sorts so
    // that the text can be compared whole. If the command fails, the text is empty and the
    // comparison fails.
    const std::string cmd = "nm -D --defined-only " + Module::libraryPathOf(kBundle) +
                            " | awk '$2 ~ /^[TtWwDdBb]$/ {print $3}' | grep -v -e '^__' -e '^_fini$' -e '^_init$' "
                            "| sort";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) symbols += buf;
    pclose(pipe);
    EXPECT_EQ(symbols, "GetPluginFactory\nModuleEntry\nModuleExit\n");
}
#endif

TEST(GainModule, FactoryDescribesBothClasses) {
    Loaded l;
    ASSERT_TRUE(l.module) << l.error;
    EXPECT_EQ(l.module->factoryInfo().vendor, "PellionLab Tests");
    // Masked, so that other factory flags may be set without failing the test.
    EXPECT_EQ(l.module->factoryInfo().flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    const auto& classes = l.module->classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].cidString, "2C6A1E507B3D4F1A9E21C4D85A0F6B13");
    EXPECT_EQ(classes[0].category, "Audio Module Class");
    EXPECT_EQ(classes[0].name, "Test Gain");
    EXPECT_EQ(classes[0].vendor, "PellionLab Tests");  // empty class vendor: the factory's
    EXPECT_EQ(classes[0].subCategories, (std::vector<std::string>{"Fx", "Tools"}));
    EXPECT_EQ(classes[0].classFlags, uint32(kDistributable));
    EXPECT_EQ(classes[0].cardinality, 0x7FFFFFFF);
    EXPECT_EQ(classes[1].category, "Component Controller Class");
    EXPECT_EQ(classes[1].sdkVersion, "VST 3.7.14");

    IPluginFactory* again = nullptr;
    auto getFactory = l.module->factory();
    ASSERT_NE(getFactory, nullptr);
    void* obj = nullptr;
    ASSERT_EQ(getFactory->queryInterface(IPluginFactory3::iid, &obj), kResultOk);
    // The query added a reference that this test owns and must give back; `release` returns how
    // many are left.
    again = static_cast<IPluginFactory*>(obj);
    EXPECT_EQ(again->release(), 1u);  // only the host's reference remains
}

// These values repeat what the factory test reads from the loaded library, so a change to the
// plug-in's description has to be made in both tests. 2147483647 here is the 0x7FFFFFFF there.
TEST(GainModule, ModuleInfoListsTheFactoryClasses) {
    std::ifstream in(kBundle + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE(in.good());
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["Name"], "PvbTestGain");
    EXPECT_EQ(j["Version"], "1.0.0");
    EXPECT_EQ(j["Factory Info"]["Vendor"], "PellionLab Tests");
    EXPECT_EQ(j["Factory Info"]["E-Mail"], "tests@example.invalid");
    EXPECT_EQ(j["Factory Info"]["Flags"]["Unicode"], true);
    EXPECT_EQ(j["Factory Info"]["Flags"]["Classes Discardable"], false);
    ASSERT_EQ(j["Classes"].size(), 2u);
    const auto& c = j["Classes"][0];
    EXPECT_EQ(c["CID"], "2C6A1E507B3D4F1A9E21C4D85A0F6B13");
    EXPECT_EQ(c["Category"], "Audio Module Class");
    EXPECT_EQ(c["Name"], "Test Gain");
    EXPECT_EQ(c["Vendor"], "PellionLab Tests");
    EXPECT_EQ(c["Sub Categories"], nlohmann::json::array({"Fx", "Tools"}));
    EXPECT_EQ(c["Class Flags"], 1);
    EXPECT_EQ(c["Cardinality"], 2147483647);
    // A class without sub categories must still list them, as an empty array.
    EXPECT_EQ(j["Classes"][1]["Sub Categories"], nlohmann::json::array());
}

TEST(GainModule, ProcessesAudioAndFollowsParameterChanges) {
    Loaded l;
    ASSERT_TRUE(l.module) << l.error;
    auto handler = owned(new ComponentHandler);
    auto plugin = PluginInstance::create(*l.module, *l.module->findClass(kVstAudioEffectClass), *l.host, l.error,
                                         handler);
    ASSERT_TRUE(plugin) << l.error;
    EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(0), 0.5);  // synced from the component state

    ASSERT_EQ(plugin->startProcessing({kRealtime, kSample32, 64, 48000.0}), kResultOk);
    ProcessBuffers buffers({2}, {2}, 64);
    auto changes = owned(new ParameterChanges);
    buffers.setInputChanges(changes);
    // With an input of all ones the output samples equal the gain itself.
    for (int s = 0; s < 64; ++s) buffers.input(0, 0)[s] = buffers.input(0, 1)[s] = 1.0f;

    struct Case {
        double change;  // negative: none
        float expected;
    };
    // The rounds build on each other: the start value 0.5 holds, 0.25 is set, 0.25 holds with no
    // change sent, then 1.0 is set. Reordering them changes the expected values.
    const Case cases[] = {{-1, 0.5f}, {0.25, 0.25f}, {-1, 0.25f}, {1.0, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The same list stays attached to the buffers for all rounds. Without clearing it, the
        // third round would send the points of the second again and no longer show that the gain
        // is kept.
        changes->clear();
        if (c.change >= 0) {
            changes->addChange(0, 0.9, 0);
            changes->addChange(0, c.change, 10);  // only the last point counts here
        }
        ASSERT_EQ(plugin->processor()->process(buffers.prepare(64)), kResultOk);
        EXPECT_FLOAT_EQ(buffers.output(0, 0)[63], c.expected);
        // Frame 0 lies before the point at offset 10 and still has the new gain: the last value
        // applies to the whole block, with no ramp. In the second round it is 0.25, not 0.9 or the
        // earlier 0.5.
        EXPECT_FLOAT_EQ(buffers.output(0, 1)[0], c.expected);
    }
    plugin->stopProcessing();
}

TEST(GainModule, StateSavedFromOneInstanceRestoresAnother) {
    Loaded l;
    ASSERT_TRUE(l.module) << l.error;
    const ClassInfo& cls = *l.module->findClass(kVstAudioEffectClass);
    auto first = PluginInstance::create(*l.module, cls, *l.host, l.error);
    ASSERT_TRUE(first) << l.error;
    first->startProcessing({kRealtime, kSample32, 16, 44100.0});
    ProcessBuffers buffers({2}, {2}, 16);
    auto changes = owned(new ParameterChanges);
    // 0.125 is exact in binary, so it survives the trip through a four-byte float and can be
    // compared as a double.
    changes->addChange(0, 0.125);
    buffers.setInputChanges(changes);
    // The change reaches the component only through a process call, so one block has to run before
    // the state is saved.
    first->processor()->process(buffers.prepare(16));
    first->stopProcessing();

    auto saved = owned(new MemoryStream);
    ASSERT_EQ(first->component()->getState(saved), kResultOk);
    EXPECT_EQ(saved->bytes().size(), sizeof(float));

    auto second = PluginInstance::create(*l.module, cls, *l.host, l.error);
    ASSERT_TRUE(second) << l.error;
    // Saving left the position at the end of the stream; reading from there would find no bytes.
    saved->rewind();
    ASSERT_EQ(second->component()->setState(saved), kResultOk);
    // Restoring the component does not by itself update the controller, so the value is copied
    // over before it is read.
    ASSERT_EQ(second->syncControllerToComponent(), kResultOk);
    EXPECT_DOUBLE_EQ(second->controller()->getParamNormalized(0), 0.125);
    String128 text;
    // The text is made from the value passed in, not from the current 0.125.
    ASSERT_EQ(second->controller()->getParamStringByValue(0, 0.3, text), kResultTrue);
    EXPECT_EQ(StringConvert::convert(text), "0.30");

    // Two bytes are fewer than the four of a float, so the state is refused.
    auto bad = owned(new MemoryStream(std::vector<uint8>{1, 2}));
    EXPECT_EQ(second->component()->setState(bad), kResultFalse);
    auto full = owned(new MemoryStream);
    // Only two of the four bytes fit, and the short write has to be reported as a failure.
    full->setWriteLimit(2);
    EXPECT_EQ(second->component()->getState(full), kResultFalse);
}

TEST(GainModule, LoadsAndUnloadsTwiceInOneProcess) {
    const std::string library = Module::libraryPathOf(kBundle);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Loaded l;
            ASSERT_TRUE(l.module) << l.error;
            EXPECT_TRUE(Module::isLoaded(library));
            auto plugin = PluginInstance::create(*l.module, *l.module->findClass(kVstAudioEffectClass), *l.host,
                                                 l.error);
            ASSERT_TRUE(plugin) << l.error;
            EXPECT_TRUE(plugin->connection().isConnected());
            // The instance runs code from the library, so it must go before the module does. A
            // timer it left in the run loop could fire into unloaded code.
            plugin.reset();
            EXPECT_EQ(l.host->runLoop().timerCount(), 0u);
        }
        EXPECT_FALSE(Module::isLoaded(library));
    }
}

TEST(GainModule, EntryPointsCountEntriesAndExits) {
    std::string error;
    void* handle = PellionVB::openSharedLibrary(Module::libraryPathOf(kBundle), error);
    ASSERT_NE(handle, nullptr) << error;
#if defined(_WIN32)
    // Static, because a lambda that converts to a plain function pointer cannot capture a local
    // variable. The wrapper gives `InitDll` the signature of `ModuleEntry`, so the checks below
    // serve both platforms.
    static bool (*enter)() = nullptr;
    enter = reinterpret_cast<bool (*)()>(PellionVB::sharedLibrarySymbol(handle, "InitDll"));
    bool (*entry)(void*) = enter ? +[](void*) { return enter(); } : nullptr;
    auto leave = reinterpret_cast<bool (*)()>(PellionVB::sharedLibrarySymbol(handle, "ExitDll"));
#else
    auto entry = reinterpret_cast<bool (*)(void*)>(PellionVB::sharedLibrarySymbol(handle, "ModuleEntry"));
    auto leave = reinterpret_cast<bool (*)()>(PellionVB::sharedLibrarySymbol(handle, "ModuleExit"));
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(PellionVB::sharedLibrarySymbol(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && leave && getFactory);
    EXPECT_FALSE(leave());  // no entry yet
    EXPECT_TRUE(entry(handle));
    EXPECT_TRUE(entry(handle));
    IPluginFactory* a = getFactory();
    IPluginFactory* b = getFactory();
    EXPECT_EQ(a, b);  // one factory, one reference per call
    EXPECT_EQ(b->release(), 1u);
    EXPECT_EQ(a->release(), 0u);
    IPluginFactory* fresh = getFactory();  // made again after the last release
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->countClasses(), 2);
    EXPECT_EQ(fresh->release(), 0u);
    EXPECT_TRUE(leave());
    EXPECT_TRUE(leave());
    EXPECT_FALSE(leave());
    EXPECT_TRUE(entry(handle));  // the count did not go below zero
    EXPECT_TRUE(leave());
    // Closed last: the function pointers and the factory all live in the library.
    PellionVB::closeSharedLibrary(handle);
}

TEST(GainModule, StartProcessingRefusesArrangementsThePluginRejects) {
    Loaded l;
    ASSERT_TRUE(l.module) << l.error;
    auto plugin = PluginInstance::create(*l.module, *l.module->findClass(kVstAudioEffectClass), *l.host, l.error);
    ASSERT_TRUE(plugin) << l.error;
    // A refused start leaves the instance usable: the next call starts the same one.
    EXPECT_EQ(plugin->startProcessing({kRealtime, kSample32, 64, 48000.0}, {SpeakerArr::kMono}), kResultFalse);
    EXPECT_EQ(plugin->startProcessing({kRealtime, kSample32, 64, 48000.0}, {SpeakerArr::kStereo, SpeakerArr::kStereo}),
              kResultOk);  // the extra input is dropped: the plug-in has one
    plugin->stopProcessing();
}

TEST(GainModule, LoadFailuresAreReported) {
    std::string error;
    EXPECT_EQ(Module::load("/no/such/Thing.vst3", error), nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos);
    // Cleared so that the second check cannot pass on text from the first failure.
    error.clear();
#if defined(_WIN32)
    EXPECT_EQ(Module::load("kernel32.dll", error), nullptr);
#else
    // A library that does load but lacks the plug-in entry points, which must give a different
    // error from a missing file.
    EXPECT_EQ(Module::load("libm.so.6", error), nullptr);
#endif
    EXPECT_NE(error.find("does not export"), std::string::npos);
}

}  // namespace
