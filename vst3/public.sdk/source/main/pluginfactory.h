/*
 * Builds the module's exported GetPluginFactory from three macros that must be used in order:
 * BEGIN_FACTORY_DEF, a DEF_CLASS2 for each class, then END_FACTORY. The first call creates the
 * factory, registers the classes and stores the object in gPluginFactory; while that pointer is
 * set, later calls return the same object with one more reference. A host can then list the
 * classes by index and create one by its ID.
 */
#pragma once

#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

namespace Steinberg {

using FUnknownCreateFunc = FUnknown* (*)(void* context);

// The module's class factory. Classes are kept in registration order.
class CPluginFactory : public IPluginFactory3 {
public:
    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    bool registerClass(const PClassInfo* info, FUnknownCreateFunc createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, FUnknownCreateFunc createFunc, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, FUnknownCreateFunc createFunc, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;
    void removeAllClasses();

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString _iid, void** obj) override;
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // Keeps the context; a context with IRunLoop becomes the run loop of the module's timers.
    tresult PLUGIN_API setHostContext(FUnknown* context) override;

protected:
    // One registered class with room for its description in 8-bit and in UTF-16 form. The context
    // is a plain pointer, so copying or destroying an entry leaves what it points to alone.
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        FUnknownCreateFunc createFunc = nullptr;
        void* context = nullptr;
        bool isUnicode = false;
    };

    // Starts at 1, so whoever constructs the factory already holds a reference.
    std::atomic<uint32> refCount{1};
    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    IPtr<FUnknown> hostContext;
};

// The factory of this module, while it exists.
extern IPluginFactory* gPluginFactory;

}  // namespace Steinberg

// Opens a function body and an if block that END_FACTORY closes, and declares the local "factory"
// that DEF_CLASS2 uses. The using directive stays in force for the rest of the source file.
#define BEGIN_FACTORY_DEF(vendor, url, email)                                                               \
    using namespace Steinberg;                                                                              \
    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {                                      \
        if (!gPluginFactory) {                                                                              \
            static PFactoryInfo factoryInfo(vendor, url, email, Vst::kDefaultFactoryFlags);                 \
            auto* factory = new CPluginFactory(factoryInfo);

// The outer braces let the macro be repeated without its local names clashing. The cid argument
// must expand to a brace initialiser, because lcid is an array and cannot be initialised from
// another array variable.
#define DEF_CLASS2(cid, cardinality, category, name, classFlags, subCategories, version, sdkVersion, createMethod) \
    {                                                                                                       \
        const TUID lcid = cid;                                                                              \
        static PClassInfo2 classInfo(lcid, cardinality, category, name, classFlags, subCategories, nullptr,  \
                                     version, sdkVersion);                                                  \
        factory->registerClass(&classInfo, createMethod);                                                   \
    }

// The first caller receives the reference that construction created, so only the path for an
// existing factory calls addRef. Each caller thus gets a reference of its own to release.
#define END_FACTORY                                                                                         \
    gPluginFactory = factory;                                                                               \
    return factory;                                                                                         \
    }                                                                                                       \
    gPluginFactory->addRef();                                                                               \
    return gPluginFactory;                                                                                  \
    }
