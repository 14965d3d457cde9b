/*
 * Keeps the table of classes a plug-in offers, lists them to the host and creates instances by
 * class ID. Each registration stores a narrow and a wide description, so every query version can
 * answer whichever form was registered. Indexes follow registration order. The host context given
 * later also supplies the run loop for timers.
 */
#include "public.sdk/source/main/pluginfactory.h"

#include <string>

#include "base/source/timer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

namespace Steinberg {

IPluginFactory* gPluginFactory = nullptr;

namespace {

// Converts a wide field to UTF-8 for a narrow one. The size bounds both the units read and the
// destination, but the two can differ in length: an é is one unit in and two bytes out.
void narrowInto(char8* dst, const char16* src, int32 size) {
    // Counting stops at size, so a source field without a terminator is not read past its end.
    int32 n = 0;
    while (n < size && src[n]) ++n;
    const std::string utf8 = Vst::StringConvert::convert(src, static_cast<uint32>(n));
    copyFixed8(dst, utf8.c_str(), size);
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

CPluginFactory::~CPluginFactory() {
    // Another factory may have taken the global since, so it is cleared only when it still points
    // here.
    if (gPluginFactory == this) gPluginFactory = nullptr;
    if (hostContext) Timer::setRunLoop(nullptr);
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID _iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // A request for plain FUnknown is answered through IPluginFactory, which settles which base
    // pointer is returned. A match returns at once, so the null below is reached only for other
    // IDs.
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(_iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(_iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(_iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() { return ++refCount; }

uint32 PLUGIN_API CPluginFactory::release() {
    // The count is kept in a local because refCount no longer exists after the delete.
    const uint32 count = --refCount;
    if (count == 0) delete this;
    return count;
}

bool CPluginFactory::registerClass(const PClassInfo* info, FUnknownCreateFunc createFunc, void* context) {
    if (!info || !createFunc) return false;
    // Widens the oldest description to the second form with empty texts and zero flags, then takes
    // the common path below.
    PClassInfo2 info2(info->cid, info->cardinality, "", "", 0, "", "", "", "");
    std::memcpy(info2.category, info->category, sizeof(info2.category));
    std::memcpy(info2.name, info->name, sizeof(info2.name));
    return registerClass(&info2, createFunc, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, FUnknownCreateFunc createFunc, void* context) {
    if (!info || !createFunc) return false;
    ClassEntry entry;
    entry.info8 = *info;
    // The wide form is derived here, so getClassInfoUnicode works for narrowly registered classes
    // too.
    entry.info16.fromAscii(*info);
    entry.createFunc = createFunc;
    entry.context = context;
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::registerClass(const PClassInfoW* info, FUnknownCreateFunc createFunc, void* context) {
    if (!info || !createFunc) return false;
    ClassEntry entry;
    entry.info16 = *info;
    PClassInfo2& n = entry.info8;
    // Lookups compare the ID in info8, so without this copy a class registered in wide form could
    // not be found or created.
    std::memcpy(n.cid, info->cid, sizeof(TUID));
    n.cardinality = info->cardinality;
    // Category and subcategories are narrow in both structures and can be copied directly; the
    // texts below need conversion.
    std::memcpy(n.category, info->category, sizeof(n.category));
    narrowInto(n.name, info->name, PClassInfo::kNameSize);
    n.classFlags = info->classFlags;
    std::memcpy(n.subCategories, info->subCategories, sizeof(n.subCategories));
    narrowInto(n.vendor, info->vendor, PClassInfo2::kVendorSize);
    narrowInto(n.version, info->version, PClassInfo2::kVersionSize);
    narrowInto(n.sdkVersion, info->sdkVersion, PClassInfo2::kVersionSize);
    entry.createFunc = createFunc;
    entry.context = context;
    entry.isUnicode = true;
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const {
    for (const ClassEntry& e : classes)
        if (FUnknownPrivate::iidEqual(e.info8.cid, cid.toTUID())) return true;
    return false;
}

void CPluginFactory::removeAllClasses() { classes.clear(); }

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    // With two classes, indexes 0 and 1 pass and 2 is refused.
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = classes[size_t(index)].info8;
    // Copied field by field because the caller's structure is the older, smaller one without the
    // later fields.
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof(info->category));
    std::memcpy(info->name, c.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = classes[size_t(index)].info8;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = classes[size_t(index)].info16;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString _iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !_iid) return kInvalidArgument;
    // Registration does not reject duplicates; the first entry with a matching ID decides the
    // outcome, even if it fails.
    for (const ClassEntry& e : classes) {
        if (!FUnknownPrivate::iidEqual(e.info8.cid, cid)) continue;
        FUnknown* instance = e.createFunc(e.context);
        if (!instance) break;
        // A successful query adds the caller's own reference. The null on failure matters because
        // the test below judges by the pointer.
        if (instance->queryInterface(_iid, obj) != kResultOk) *obj = nullptr;
        // Drops the creation reference. Starting from 1, a successful query makes it 2 and this
        // leaves 1 for the caller; after a failed query it reaches 0 and the object goes away.
        instance->release();
        if (*obj) return kResultOk;
        break;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context) {
    hostContext = context;
    FUnknownPtr<Linux::IRunLoop> runLoop(context);
    // A context that offers no run loop passes null here, which replaces any loop set by an
    // earlier call.
    Timer::setRunLoop(runLoop.get());
    return kResultTrue;
}

}  // namespace Steinberg
