/*
 * Declares the factory interfaces through which a host lists and creates a module's classes, and
 * the plain structs that carry the descriptions. A host gets the factory from GetPluginFactory,
 * asks countClasses for the number of entries and reads each one by index. IPluginFactory2 and
 * IPluginFactory3 extend the first interface with richer records and are reached by
 * queryInterface. The structs cross between separately built binaries, so the assertions near the
 * end pin their sizes and offsets.
 */
#pragma once

#include <cstddef>
#include <cstring>

#include "funknown.h"

namespace Steinberg {

// Copies like strncpy: zero-padded, and no terminator when the text fills the field.
inline void copyFixed8(char8* dst, const char8* src, int32 size) {
    // The second loop continues where the first stopped: "Fx" in a 32-byte field writes two chars
    // and 30 zeros, so no stale bytes are left. A null src gives an all-zero field.
    int32 i = 0;
    if (src)
        for (; i < size && src[i]; ++i) dst[i] = src[i];
    for (; i < size; ++i) dst[i] = 0;
}
// size counts 16-bit units, not bytes.
inline void copyFixed16(char16* dst, const char16* src, int32 size) {
    int32 i = 0;
    if (src)
        for (; i < size && src[i]; ++i) dst[i] = src[i];
    for (; i < size; ++i) dst[i] = 0;
}

class IPluginBase : public FUnknown {
public:
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IPluginBase, 0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625)

struct PFactoryInfo {
    // Bit values to be combined with OR. They are part of the binary interface, so existing ones
    // must keep their positions.
    enum FactoryFlags {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4
    };
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;

    PFactoryInfo(const char8* _vendor, const char8* _url, const char8* _email, int32 _flags) {
        copyFixed8(vendor, _vendor, kNameSize);
        copyFixed8(url, _url, kURLSize);
        copyFixed8(email, _email, kEmailSize);
        // kUnicode is set whatever the caller passes: flags of 0 are stored as 16.
        flags = _flags | kUnicode;
    }
    // Clearing the raw memory works because the struct has only plain arrays and an integer, with
    // no virtual methods.
    PFactoryInfo() { std::memset(this, 0, sizeof(PFactoryInfo)); }
};

struct PClassInfo {
    // The largest int32, used as a cardinality that sets no practical limit.
    enum ClassCardinality { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];

    PClassInfo(const TUID _cid, int32 _cardinality, const char8* _category, const char8* _name) {
        // A TUID is an array and cannot be assigned, hence the copy; _cid must point to 16 bytes.
        std::memcpy(cid, _cid, sizeof(TUID));
        cardinality = _cardinality;
        copyFixed8(category, _category, kCategorySize);
        copyFixed8(name, _name, kNameSize);
    }
    PClassInfo() { std::memset(this, 0, sizeof(PClassInfo)); }
};

// The method order fixes the vtable slots after the three of FUnknown, so new calls go into a
// derived interface, as IPluginFactory2 and IPluginFactory3 do.
class IPluginFactory : public FUnknown {
public:
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 PLUGIN_API countClasses() = 0;
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and _iid point to 16 raw id bytes.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString _iid, void** obj) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IPluginFactory, 0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F)

struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    // The first four fields match PClassInfo in order and size; the additional ones start at byte
    // 116.
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];

    PClassInfo2(const TUID _cid, int32 _cardinality, const char8* _category, const char8* _name, int32 _classFlags,
                const char8* _subCategories, const char8* _vendor, const char8* _version,
                const char8* _sdkVersion) {
        std::memset(this, 0, sizeof(PClassInfo2));
        std::memcpy(cid, _cid, sizeof(TUID));
        cardinality = _cardinality;
        copyFixed8(category, _category, PClassInfo::kCategorySize);
        copyFixed8(name, _name, PClassInfo::kNameSize);
        // The parameter is signed but the field is not; the cast keeps the bit pattern.
        classFlags = static_cast<uint32>(_classFlags);
        copyFixed8(subCategories, _subCategories, kSubCategoriesSize);
        copyFixed8(vendor, _vendor, kVendorSize);
        copyFixed8(version, _version, kVersionSize);
        copyFixed8(sdkVersion, _sdkVersion, kVersionSize);
    }
    PClassInfo2() { std::memset(this, 0, sizeof(PClassInfo2)); }
};

// Adds its method after the inherited ones, so code that knows only IPluginFactory can use the
// same pointer.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IPluginFactory2, 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB)

struct PClassInfoW {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    TUID cid;
    int32 cardinality;
    // Category and subcategories stay 8-bit in the wide record; only name, vendor, version and SDK
    // version are UTF-16.
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];

    PClassInfoW(const TUID _cid, int32 _cardinality, const char8* _category, const char16* _name,
                int32 _classFlags, const char8* _subCategories, const char16* _vendor, const char16* _version,
                const char16* _sdkVersion) {
        std::memset(this, 0, sizeof(PClassInfoW));
        std::memcpy(cid, _cid, sizeof(TUID));
        cardinality = _cardinality;
        copyFixed8(category, _category, PClassInfo::kCategorySize);
        copyFixed16(name, _name, PClassInfo::kNameSize);
        classFlags = static_cast<uint32>(_classFlags);
        copyFixed8(subCategories, _subCategories, kSubCategoriesSize);
        copyFixed16(vendor, _vendor, kVendorSize);
        copyFixed16(version, _version, kVersionSize);
        copyFixed16(sdkVersion, _sdkVersion, kVersionSize);
    }
    PClassInfoW() { std::memset(this, 0, sizeof(PClassInfoW)); }

    // Widens each byte; only ASCII survives unchanged.
    void fromAscii(const PClassInfo2& ci2) {
        std::memcpy(cid, ci2.cid, sizeof(TUID));
        cardinality = ci2.cardinality;
        // Both records use the same 8-bit field here, so the bytes are copied whole, padding
        // included.
        std::memcpy(category, ci2.category, sizeof(category));
        widen(name, ci2.name, PClassInfo::kNameSize);
        classFlags = ci2.classFlags;
        std::memcpy(subCategories, ci2.subCategories, sizeof(subCategories));
        widen(vendor, ci2.vendor, kVendorSize);
        widen(version, ci2.version, kVersionSize);
        widen(sdkVersion, ci2.sdkVersion, kVersionSize);
    }

private:
    static void widen(char16* dst, const char8* src, int32 size) {
        // Without the uint8 step a signed char 0xE9 would become 0xFFE9 rather than 0x00E9. UTF-8
        // is not decoded: a two-byte character turns into two separate units.
        for (int32 i = 0; i < size; ++i) dst[i] = static_cast<char16>(static_cast<uint8>(src[i]));
    }
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;

    static const FUID iid;
};
DECLARE_CLASS_IID(IPluginFactory3, 0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931)

static_assert(sizeof(TUID) == 16);
// 64 + 256 + 128 bytes of text plus a 4-byte flags field make 452. A failure here means the struct
// no longer matches what other binaries expect; restore the layout rather than adjust the number.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440);
// classFlags sits at 16 + 4 + 32 + 64 = 116, already a multiple of 4, so no padding is inserted.
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696);
// The 64 UTF-16 units of name take 128 bytes, which moves classFlags from 116 in PClassInfo2 to 52
// + 128 = 180.
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

}  // namespace Steinberg

extern "C" {
// C linkage keeps the name unmangled, so a loader can look it up by the plain string
// "GetPluginFactory".
SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
using GetFactoryProc = Steinberg::IPluginFactory*(PLUGIN_API*)();
}
