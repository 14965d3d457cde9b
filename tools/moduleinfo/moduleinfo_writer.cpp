// Loads a built module and writes its moduleinfo.json from the factory's class list.
// Usage: pvb_moduleinfo <module.so> <name> <version> <output.json>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/host/module.h"

using namespace Steinberg;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Builds the JSON by appending text in a fixed order. Strings go through quoted, while flags and
// numbers are written bare, so a new text field needs quoted as well.
std::string render(const pvbhost::Module& module, const std::string& name, const std::string& version) {
    const pvbhost::FactoryInfo& info = module.factoryInfo();
    auto flag = [&](int32 bit) { return (info.flags & bit) ? "true" : "false"; };
    std::string j = "{\n";
    j += "  \"Name\": " + quoted(name) + ",\n";
    j += "  \"Version\": " + quoted(version) + ",\n";
    j += "  \"Factory Info\": {\n";
    j += "    \"Vendor\": " + quoted(info.vendor) + ",\n";
    j += "    \"URL\": " + quoted(info.url) + ",\n";
    j += "    \"E-Mail\": " + quoted(info.email) + ",\n";
    j += "    \"Flags\": {\n";
    j += std::string("      \"Unicode\": ") + flag(PFactoryInfo::kUnicode) + ",\n";
    j += std::string("      \"Classes Discardable\": ") + flag(PFactoryInfo::kClassesDiscardable) + ",\n";
    j += std::string("      \"Component Non Discardable\": ") + flag(PFactoryInfo::kComponentNonDiscardable) + "\n";
    j += "    }\n  },\n";
    j += "  \"Classes\": [";
    bool firstClass = true;
    for (const pvbhost::ClassInfo& c : module.classes()) {
        // The separator is written before each class, not after it, so no comma trails the last
        // one, which JSON forbids.
        j += firstClass ? "\n" : ",\n";
        firstClass = false;
        j += "    {\n";
        j += "      \"CID\": " + quoted(c.cidString) + ",\n";
        j += "      \"Category\": " + quoted(c.category) + ",\n";
        j += "      \"Name\": " + quoted(c.name) + ",\n";
        j += "      \"Vendor\": " + quoted(c.vendor) + ",\n";
        j += "      \"Version\": " + quoted(c.version) + ",\n";
        j += "      \"SDKVersion\": " + quoted(c.sdkVersion) + ",\n";
        j += "      \"Sub Categories\": [";
        // Two entries Fx and Reverb come out as "Fx", "Reverb"; an empty list gives [].
        for (size_t k = 0; k < c.subCategories.size(); ++k) j += (k ? ", " : "") + quoted(c.subCategories[k]);
        j += "],\n";
        j += "      \"Class Flags\": " + std::to_string(c.classFlags) + ",\n";
        j += "      \"Cardinality\": " + std::to_string(c.cardinality) + "\n";
        j += "    }";
    }
    // firstClass is still true when the module lists no classes, and the array then closes on the
    // same line as [].
    j += firstClass ? "]\n}\n" : "\n  ]\n}\n";
    return j;
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 when the module does not load or the output cannot
// be written. The output is opened only after the module has loaded and the text is complete, so a
// failed load leaves an existing file as it was.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s MODULE NAME VERSION OUTPUT\n", argv[0]);
        return 2;
    }
    std::string error;
    const std::unique_ptr<pvbhost::Module> module = pvbhost::Module::load(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "moduleinfo: %s\n", error.c_str());
        return 1;
    }
    const std::string json = render(*module, argv[2], argv[3]);
    int status = 0;
    if (FILE* f = std::fopen(argv[4], "wb")) {
        if (std::fwrite(json.data(), 1, json.size(), f) != json.size()) status = 1;
        // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
        // write.
        if (std::fclose(f) != 0) status = 1;
    } else {
        status = 1;
    }
    if (status) std::fprintf(stderr, "moduleinfo: cannot write %s\n", argv[4]);
    return status;
}
