// Loads a built module and writes its moduleinfo.json from the factory's class list.
// Usage: pvb_moduleinfo <module.so> <name> <version> <output.json>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

using namespace Steinberg;

namespace {

// Turns text into a JSON string literal by escaping quotes, backslashes and control characters.
// Bytes from 0x80 up pass through as they are, so the text has to be UTF-8 already for the JSON to
// be valid.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, the byte 0xC3 would be negative, pass the c
    // < 0x20 test and be escaped as a control character.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // A line feed, value 10, becomes a backslash, a u and 000a: six characters plus the
            // terminator, which fit in eight.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Factory text fields carry no terminator when the text fills them, so the scan stops at size as
// well as at the first zero.
std::string fixed8(const char8* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

// size counts UTF-16 units, not bytes, which is why callers pass 64 here but sizeof to fixed8.
std::string fixed16(const char16* field, size_t size) {
    return Vst::StringConvert::convert(field, static_cast<uint32>(size));
}

// One class entry in the form render needs, whichever factory call supplied it. The strings are
// copies, so they do not depend on the module's memory.
struct ClassRecord {
    std::string cid, category, name, vendor, version, sdkVersion, subCategories;
    uint32 classFlags = 0;
    int32 cardinality = 0;
};

// Tries the newest factory interface first and falls back to older ones. Each test includes the
// call itself, so a factory that offers IPluginFactory3 but fails for this index is still asked
// through the older calls. Returns false, with out untouched, when all of them fail.
bool readClass(IPluginFactory* factory, int32 index, ClassRecord& out) {
    FUnknownPtr<IPluginFactory3> f3(factory);
    FUnknownPtr<IPluginFactory2> f2(factory);
    // 32 hex digits from FUID::toString plus the terminator.
    char8 cid[33];
    PClassInfoW w;
    PClassInfo2 c2;
    PClassInfo c1;
    if (f3 && f3->getClassInfoUnicode(index, &w) == kResultTrue) {
        FUID::fromTUID(w.cid).toString(cid);
        out = {cid, fixed8(w.category, sizeof w.category), fixed16(w.name, 64), fixed16(w.vendor, 64),
               fixed16(w.version, 64), fixed16(w.sdkVersion, 64), fixed8(w.subCategories, sizeof w.subCategories),
               w.classFlags, w.cardinality};
    } else if (f2 && f2->getClassInfo2(index, &c2) == kResultTrue) {
        FUID::fromTUID(c2.cid).toString(cid);
        out = {cid, fixed8(c2.category, sizeof c2.category), fixed8(c2.name, sizeof c2.name),
               fixed8(c2.vendor, sizeof c2.vendor), fixed8(c2.version, sizeof c2.version),
               fixed8(c2.sdkVersion, sizeof c2.sdkVersion), fixed8(c2.subCategories, sizeof c2.subCategories),
               c2.classFlags, c2.cardinality};
    } else if (factory->getClassInfo(index, &c1) == kResultTrue) {
        FUID::fromTUID(c1.cid).toString(cid);
        // PClassInfo holds no vendor, version, SDK version, subcategories or flags, so these stay
        // empty or 0; render then puts in the factory's vendor.
        out = {cid, fixed8(c1.category, sizeof c1.category), fixed8(c1.name, sizeof c1.name), "", "", "", "", 0,
               c1.cardinality};
    } else {
        return false;
    }
    return true;
}

// Builds the whole document in memory and only borrows the factory; the caller keeps its
// reference.
std::string render(IPluginFactory* factory, const std::string& name, const std::string& version) {
    PFactoryInfo info;
    factory->getFactoryInfo(&info);
    const std::string vendor = fixed8(info.vendor, sizeof info.vendor);
    // Yields bare JSON words, so the results are appended without quoted.
    auto flag = [&](int32 bit) { return (info.flags & bit) ? "true" : "false"; };
    std::string j = "{\n";
    j += "  \"Name\": " + quoted(name) + ",\n";
    j += "  \"Version\": " + quoted(version) + ",\n";
    j += "  \"Factory Info\": {\n";
    j += "    \"Vendor\": " + quoted(vendor) + ",\n";
    j += "    \"URL\": " + quoted(fixed8(info.url, sizeof info.url)) + ",\n";
    j += "    \"E-Mail\": " + quoted(fixed8(info.email, sizeof info.email)) + ",\n";
    j += "    \"Flags\": {\n";
    // The std::string is needed because two plain character pointers cannot be added.
    j += std::string("      \"Unicode\": ") + flag(PFactoryInfo::kUnicode) + ",\n";
    j += std::string("      \"Classes Discardable\": ") + flag(PFactoryInfo::kClassesDiscardable) + ",\n";
    j += std::string("      \"Component Non Discardable\": ") + flag(PFactoryInfo::kComponentNonDiscardable) + "\n";
    j += "    }\n  },\n";
    j += "  \"Classes\": [";
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassRecord c;
        if (!readClass(factory, i, c)) continue;
        j += i == 0 ? "\n" : ",\n";
        j += "    {\n";
        j += "      \"CID\": " + quoted(c.cid) + ",\n";
        j += "      \"Category\": " + quoted(c.category) + ",\n";
        j += "      \"Name\": " + quoted(c.name) + ",\n";
        j += "      \"Vendor\": " + quoted(c.vendor.empty() ? vendor : c.vendor) + ",\n";
        j += "      \"Version\": " + quoted(c.version) + ",\n";
        j += "      \"SDKVersion\": " + quoted(c.sdkVersion) + ",\n";
        j += "      \"Sub Categories\": [";
        // Splits at each bar: "Fx|Reverb" gives bar 2, token "Fx" and rest "Reverb"; the next pass
        // finds no bar, takes the whole rest and empties it, which ends the loop. Empty tokens are
        // dropped, so "Fx||EQ" yields two entries.
        std::string rest = c.subCategories;
        bool first = true;
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            const std::string token = rest.substr(0, bar);
            if (!token.empty()) {
                j += (first ? "" : ", ") + quoted(token);
                first = false;
            }
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        }
        j += "],\n";
        j += "      \"Class Flags\": " + std::to_string(c.classFlags) + ",\n";
        j += "      \"Cardinality\": " + std::to_string(c.cardinality) + "\n";
        j += "    }";
    }
    j += count > 0 ? "\n  ]\n}\n" : "]\n}\n";
    return j;
}

}  // namespace

// Exit status is 2 for wrong usage, 1 for a load, factory or write failure and 0 on success.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s MODULE NAME VERSION OUTPUT\n", argv[0]);
        return 2;
    }
    void* handle = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "moduleinfo: %s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    // The short circuit runs ModuleEntry only once all three symbols are found. If it returns
    // false, ModuleExit is not called and the library is just closed.
    if (!entry || !exitFn || !getFactory || !entry(handle)) {
        std::fprintf(stderr, "moduleinfo: %s lacks the module entry points\n", argv[1]);
        dlclose(handle);
        return 1;
    }
    int status = 0;
    if (IPluginFactory* factory = getFactory()) {
        const std::string json = render(factory, argv[2], argv[3]);
        // The JSON is an independent string by now, so the factory can be released before the file
        // is written. The release has to come before ModuleExit and dlclose, since its code lives
        // in the module.
        factory->release();
        if (FILE* f = std::fopen(argv[4], "wb")) {
            if (std::fwrite(json.data(), 1, json.size(), f) != json.size()) status = 1;
            // Buffered data may reach the disk only at fclose, so a full disk can first show up
            // here.
            if (std::fclose(f) != 0) status = 1;
        } else {
            status = 1;
        }
        if (status) std::fprintf(stderr, "moduleinfo: cannot write %s\n", argv[4]);
    } else {
        std::fprintf(stderr, "moduleinfo: %s has no factory\n", argv[1]);
        status = 1;
    }
    // Runs on the failure paths above too, pairing the successful ModuleEntry call before the
    // library is unloaded.
    exitFn();
    dlclose(handle);
    return status;
}
