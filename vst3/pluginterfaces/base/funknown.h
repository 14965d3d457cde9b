/*
 * Supplies the object model the plug-in interfaces rest on: 16-byte ids, the FUnknown base with
 * its reference count and interface query, a smart pointer, and macros that write these methods
 * into a class. An id is built from four 32-bit words, and INLINE_UID alone decides their byte
 * order, which the getLong methods undo. DECLARE_CLASS_IID ties an id to an interface;
 * queryInterface compares ids by their bytes and hands out a pointer with a reference added.
 * FUnknownPtr takes over that reference and releases it.
 */
#pragma once

#include <atomic>
#include <cstring>

#include "ftypes.h"

namespace Steinberg {

using TUID = int8[16];

// Bytes of an id given as four words: big-endian words on Linux, the in-memory GUID on Windows.
#if COM_COMPATIBLE
#define INLINE_UID(l1, l2, l3, l4)                                                                            \
    {                                                                                                         \
        (::Steinberg::int8)(((::Steinberg::uint32)(l1)) & 0xFF),                                              \
            (::Steinberg::int8)((((::Steinberg::uint32)(l1)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)((((::Steinberg::uint32)(l1)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l1)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l2)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l2)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)(((::Steinberg::uint32)(l2)) & 0xFF),                                          \
            (::Steinberg::int8)((((::Steinberg::uint32)(l2)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)((((::Steinberg::uint32)(l3)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l3)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l3)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)(((::Steinberg::uint32)(l3)) & 0xFF),                                          \
            (::Steinberg::int8)((((::Steinberg::uint32)(l4)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l4)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l4)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)(((::Steinberg::uint32)(l4)) & 0xFF)                                           \
    }
#else
// Each word is stored with its highest byte first: 0x22888DDB becomes 22 88 8D DB. The getLong
// methods must mirror any change made here, and changed bytes would no longer match the ids
// compiled into other binaries.
#define INLINE_UID(l1, l2, l3, l4)                                                                            \
    {                                                                                                         \
        (::Steinberg::int8)((((::Steinberg::uint32)(l1)) >> 24) & 0xFF),                                      \
            (::Steinberg::int8)((((::Steinberg::uint32)(l1)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l1)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)(((::Steinberg::uint32)(l1)) & 0xFF),                                          \
            (::Steinberg::int8)((((::Steinberg::uint32)(l2)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l2)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l2)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)(((::Steinberg::uint32)(l2)) & 0xFF),                                          \
            (::Steinberg::int8)((((::Steinberg::uint32)(l3)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l3)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l3)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)(((::Steinberg::uint32)(l3)) & 0xFF),                                          \
            (::Steinberg::int8)((((::Steinberg::uint32)(l4)) >> 24) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l4)) >> 16) & 0xFF),                                  \
            (::Steinberg::int8)((((::Steinberg::uint32)(l4)) >> 8) & 0xFF),                                   \
            (::Steinberg::int8)(((::Steinberg::uint32)(l4)) & 0xFF)                                           \
    }
#endif

namespace FUnknownPrivate {
// Both pointers must lead to 16 readable bytes; the comparison does not stop at a zero byte.
inline bool iidEqual(const void* iid1, const void* iid2) {
    return std::memcmp(iid1, iid2, sizeof(TUID)) == 0;
}
}  // namespace FUnknownPrivate

// A 16-byte class or interface id. Only its TUID bytes ever cross the binary interface.
class FUID {
public:
    // Leaves all bytes zero, the state that isValid reports as false.
    constexpr FUID() : data{} {}
    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) : data{} { from4Int(l1, l2, l3, l4); }
    // The parameter is really a pointer, so the caller must supply 16 bytes. The byte loop, unlike
    // memcpy, works in constant evaluation, which the constinit ids from DECLARE_CLASS_IID need.
    constexpr FUID(const TUID uid) : data{} {
        for (int i = 0; i < 16; ++i) data[i] = uid[i];
    }
    constexpr FUID(const FUID& other) : data{} {
        for (int i = 0; i < 16; ++i) data[i] = other.data[i];
    }
    constexpr FUID& operator=(const FUID& other) {
        for (int i = 0; i < 16; ++i) data[i] = other.data[i];
        return *this;
    }
    // Trivial, unlike the SDK's virtual one: the interface ids are statics, and a host may still query
    // interfaces from its own static destructors at exit, after ours would have run.
    ~FUID() = default;

    static FUID fromTUID(const TUID uid) { return FUID(uid); }

    // Only the all-zero id counts as invalid; whether the id belongs to a known class is not
    // checked.
    bool isValid() const {
        for (int8 b : data)
            if (b != 0) return true;
        return false;
    }
    bool operator==(const FUID& other) const { return FUnknownPrivate::iidEqual(data, other.data); }
    bool operator!=(const FUID& other) const { return !(*this == other); }
    // Orders by stored bytes, which is enough for sorted containers. Because the byte layout
    // differs, two ids may sort differently on Windows and Linux.
    bool operator<(const FUID& other) const { return std::memcmp(data, other.data, sizeof(TUID)) < 0; }

    // The four getters return the words that from4Int was given, whatever the platform's byte
    // order.
    constexpr uint32 getLong1() const;
    constexpr uint32 getLong2() const;
    constexpr uint32 getLong3() const;
    constexpr uint32 getLong4() const;
    constexpr void from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4);
    void to4Int(uint32& d1, uint32& d2, uint32& d3, uint32& d4) const;

    // 32 upper-case hex digits, no separators.
    void toString(char8* string) const;
    // Exactly 32 hex digits; false leaves the id unchanged.
    bool fromString(const char8* string);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into a buffer of at least 39 chars.
    void toRegistryString(char8* string) const;

    // result must have room for 16 bytes; as a parameter it is only a pointer, so its size is not
    // checked.
    void toTUID(TUID result) const { std::memcpy(result, data, sizeof(TUID)); }
    const TUID& toTUID() const { return data; }
    // Lets a FUID be passed directly where a TUID or FIDString is expected, as in
    // queryInterface(I::iid, ...). The result points to 16 raw bytes inside this object, not to
    // terminated text, and is valid only as long as the object.
    operator const char8*() const { return data; }
    const TUID& getData() const { return data; }

protected:
    TUID data;
};

// Goes through uint8 first because int8 is char, which may be signed: 0x88 would otherwise widen
// to 0xFFFFFF88 and overwrite the higher bytes in the OR.
constexpr uint32 fuidReadBig(const int8* p) {
    return (uint32(uint8(p[0])) << 24) | (uint32(uint8(p[1])) << 16) | (uint32(uint8(p[2])) << 8) |
           uint32(uint8(p[3]));
}

// Expands INLINE_UID into a local array first, since an initializer list cannot be assigned to the
// existing member.
constexpr void FUID::from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    const TUID bytes = INLINE_UID(l1, l2, l3, l4);
    for (int i = 0; i < 16; ++i) data[i] = bytes[i];
}

constexpr uint32 FUID::getLong1() const {
#if COM_COMPATIBLE
    // The first word is little-endian in a Windows GUID: the bytes DB 8D 88 22 read back as
    // 0x22888DDB.
    return uint32(uint8(data[0])) | (uint32(uint8(data[1])) << 8) | (uint32(uint8(data[2])) << 16) |
           (uint32(uint8(data[3])) << 24);
#else
    return fuidReadBig(data);
#endif
}
constexpr uint32 FUID::getLong2() const {
#if COM_COMPATIBLE
    // The second word covers two separate 16-bit GUID fields, each little-endian, with the upper
    // half stored first: 6E 15 AE 45 reads back as 0x156E45AE.
    return (uint32(uint8(data[5])) << 24) | (uint32(uint8(data[4])) << 16) | (uint32(uint8(data[7])) << 8) |
           uint32(uint8(data[6]));
#else
    return fuidReadBig(data + 4);
#endif
}
// The last eight bytes have the same order on both platforms, so no Windows branch is needed here
// or in getLong4.
constexpr uint32 FUID::getLong3() const { return fuidReadBig(data + 8); }
constexpr uint32 FUID::getLong4() const { return fuidReadBig(data + 12); }

inline void FUID::to4Int(uint32& d1, uint32& d2, uint32& d3, uint32& d4) const {
    d1 = getLong1();
    d2 = getLong2();
    d3 = getLong3();
    d4 = getLong4();
}

// Writes 33 chars including the terminator. It formats the words rather than the stored bytes, so
// an id has the same text on Windows and Linux.
inline void FUID::toString(char8* string) const {
    static const char8 digits[] = "0123456789ABCDEF";
    const uint32 words[4] = {getLong1(), getLong2(), getLong3(), getLong4()};
    // Takes each word from its top four bits down: n = 0 shifts by 28 and n = 7 by 0, so
    // 0x22888DDB starts with '2' and ends with 'B'.
    for (int w = 0; w < 4; ++w)
        for (int n = 0; n < 8; ++n) string[w * 8 + n] = digits[(words[w] >> (28 - 4 * n)) & 0xF];
    string[32] = 0;
}

// The inverse of toString, accepting lower-case digits too. The registry form with braces and
// dashes is refused by the length check, as is null.
inline bool FUID::fromString(const char8* string) {
    if (!string || std::strlen(string) != 32) return false;
    uint32 words[4] = {0, 0, 0, 0};
    for (int i = 0; i < 32; ++i) {
        const char8 c = string[i];
        uint32 v;
        if (c >= '0' && c <= '9')
            v = uint32(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = uint32(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = uint32(c - 'A' + 10);
        else
            return false;
        // Digits 0 to 7 go to words[0], 8 to 15 to words[1] and so on. Each one shifts the earlier
        // digits up by four bits, so the first ends up highest.
        words[i / 8] = (words[i / 8] << 4) | v;
    }
    // The id is written only after all 32 digits have passed, so the early returns above leave it
    // as it was.
    from4Int(words[0], words[1], words[2], words[3]);
    return true;
}

inline void FUID::toRegistryString(char8* string) const {
    char8 hex[33];
    toString(hex);
    char8* o = string;
    *o++ = '{';
    for (int i = 0; i < 32; ++i) {
        // Dashes before digits 8, 12, 16 and 20 make groups of 8, 4, 4, 4 and 12. With two braces
        // and the terminator that is 32 + 4 + 2 + 1 = 39 chars.
        if (i == 8 || i == 12 || i == 16 || i == 20) *o++ = '-';
        *o++ = hex[i];
    }
    *o++ = '}';
    *o = 0;
}

// Gives a braced initializer for a TUID array from an existing id. INLINE_UID uses each word four
// times, so x is evaluated sixteen times and should be a plain object without side effects.
#define INLINE_UID_FROM_FUID(x) INLINE_UID((x).getLong1(), (x).getLong2(), (x).getLong3(), (x).getLong4())

// Declares ClassName_iid and defines ClassName::iid (declared in the class as `static const FUID iid;`);
// both are constant-initialized, so they are valid before any dynamic initialization runs.
#define DECLARE_CLASS_IID(ClassName, l1, l2, l3, l4)                                   \
    inline constexpr ::Steinberg::TUID ClassName##_iid = INLINE_UID(l1, l2, l3, l4); \
    inline constinit const ::Steinberg::FUID ClassName::iid(ClassName##_iid);

// Kept for source compatibility; DECLARE_CLASS_IID already defines the member.
#define DEF_CLASS_IID(ClassName)

// Root of all interfaces. The order of the virtual methods fixes their vtable slots, which
// binaries built separately rely on, so none may be moved, inserted or given another signature.
// There is no virtual destructor: objects end through release, not by deleting an interface
// pointer.
class FUnknown {
public:
    // On success the caller owns one reference to the returned pointer and must release it.
    virtual tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;

    // Defined outside the class by DECLARE_CLASS_IID, which must follow each interface that
    // declares such a member.
    static const FUID iid;
};

// The same id as COM's IUnknown.
DECLARE_CLASS_IID(FUnknown, 0x00000000, 0x00000000, 0xC0000000, 0x00000046)

// Queries an interface from an object and holds the answer with a reference.
template <class I>
class FUnknownPtr {
public:
    FUnknownPtr() = default;
    // Takes over the reference that queryInterface added, so there is no addRef here. A null
    // object or a refused interface leaves the pointer empty, which callers must test before using
    // it.
    explicit FUnknownPtr(FUnknown* unknown) {
        if (unknown && unknown->queryInterface(I::iid, reinterpret_cast<void**>(&ptr)) != kResultOk) ptr = nullptr;
    }
    FUnknownPtr(const FUnknownPtr& other) : ptr(other.ptr) {
        if (ptr) ptr->addRef();
    }
    FUnknownPtr& operator=(const FUnknownPtr& other) {
        // Adds the new reference before dropping the old one. In a self-assignment with a count of
        // 1, releasing first would destroy the object that is about to be kept.
        if (other.ptr) other.ptr->addRef();
        if (ptr) ptr->release();
        ptr = other.ptr;
        return *this;
    }
    ~FUnknownPtr() {
        if (ptr) ptr->release();
    }
    I* operator->() const { return ptr; }
    // Allows tests such as if (f3 && ...). The pointer is only borrowed, with no reference added
    // for the receiver.
    operator I*() const { return ptr; }
    I* get() const { return ptr; }

private:
    I* ptr = nullptr;
};

// Reference counting and queryInterface written into a class body.
#define DECLARE_FUNKNOWN_METHODS                                                                \
public:                                                                                         \
    virtual ::Steinberg::tresult PLUGIN_API queryInterface(const ::Steinberg::TUID _iid,         \
                                                           void** obj) override;                \
    virtual ::Steinberg::uint32 PLUGIN_API addRef() override;                                    \
    virtual ::Steinberg::uint32 PLUGIN_API release() override;                                   \
                                                                                                \
protected:                                                                                      \
    std::atomic<::Steinberg::uint32> __funknownRefCount{1};                                     \
                                                                                                \
public:

// Works on the counter from DECLARE_FUNKNOWN_METHODS, which starts at 1, so the creator already
// holds a reference. The new count is kept in a local because the member is gone after delete
// this; for the same reason the object must have been created with new.
#define IMPLEMENT_REFCOUNT(ClassName)                                                           \
    ::Steinberg::uint32 PLUGIN_API ClassName::addRef() { return ++__funknownRefCount; }         \
    ::Steinberg::uint32 PLUGIN_API ClassName::release() {                                       \
        const ::Steinberg::uint32 count = --__funknownRefCount;                                 \
        if (count == 0) delete this;                                                            \
        return count;                                                                           \
    }

// Expands to a test that returns from the surrounding method on a match and otherwise falls
// through, so several can be chained. The static_cast matters with multiple bases: the stored
// pointer must address the InterfaceName part, which may lie at an offset from this.
#define QUERY_INTERFACE(iid, obj, InterfaceIID, InterfaceName)                                  \
    if (::Steinberg::FUnknownPrivate::iidEqual(iid, InterfaceIID)) {                            \
        addRef();                                                                               \
        *obj = static_cast<InterfaceName*>(this);                                               \
        return ::Steinberg::kResultOk;                                                          \
    }

// Answers two ids, FUnknown's and the class's own interface, with the same pointer; anything else
// sets *obj to null. obj itself must not be null.
#define IMPLEMENT_QUERYINTERFACE(ClassName, InterfaceName, ClassIID)                            \
    ::Steinberg::tresult PLUGIN_API ClassName::queryInterface(const ::Steinberg::TUID _iid,      \
                                                              void** obj) {                     \
        QUERY_INTERFACE(_iid, obj, ::Steinberg::FUnknown::iid, InterfaceName)                   \
        QUERY_INTERFACE(_iid, obj, ClassIID, InterfaceName)                                     \
        *obj = nullptr;                                                                         \
        return ::Steinberg::kNoInterface;                                                       \
    }

// Goes with DECLARE_FUNKNOWN_METHODS in the class body. The definitions are not inline, so use it
// in one source file, outside the class.
#define IMPLEMENT_FUNKNOWN_METHODS(ClassName, InterfaceName, ClassIID)                          \
    IMPLEMENT_REFCOUNT(ClassName)                                                               \
    IMPLEMENT_QUERYINTERFACE(ClassName, InterfaceName, ClassIID)

}  // namespace Steinberg
