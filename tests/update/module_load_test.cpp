// The built plug-in module as a host's scan sees it: what it makes the loader map, and what that costs.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"

namespace {

// The DT_NEEDED names of a 64-bit little-endian ELF file, read from its section headers.
std::vector<std::string> neededLibraries(const std::string& path) {
    // A file that cannot be opened gives no bytes, so it ends like one that is not ELF: with an
    // empty list, which the caller treats as a failure.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> needed;
    // The size is compared with what is left after the offset, because offset + size could wrap
    // around on a damaged header. The first test guards the subtraction: in an 8-byte file, offset
    // 10 is refused before 8 - 10 is computed.
    const auto at = [&](std::size_t offset, std::size_t size) {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    };
    Elf64_Ehdr header;
    if (!at(0, sizeof header)) return needed;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return needed;
    // Copied out with memcpy because a header inside the byte string may not be aligned for its
    // struct.
    const auto section = [&](std::size_t index, Elf64_Shdr& s) {
        const std::size_t offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || !at(offset, sizeof s)) return false;
        std::memcpy(&s, bytes.data() + offset, sizeof s);
        return true;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic, strings;
        // For a dynamic section, sh_link is the index of the string table that holds its names.
        if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC || !section(dynamic.sh_link, strings)) continue;
        for (std::size_t e = 0; e + sizeof(Elf64_Dyn) <= dynamic.sh_size; e += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            if (!at(dynamic.sh_offset + e, sizeof entry)) break;
            std::memcpy(&entry, bytes.data() + dynamic.sh_offset + e, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            // d_val is an offset into that table; the name runs from there to its zero byte.
            needed.emplace_back(bytes.c_str() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

// statm counts in pages and gives the resident set second: 500 pages of 4096 bytes make 2,048,000.
long residentBytes() {
    std::istringstream statm(pvbproc::procFile(0, "statm"));
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

bool mapped(const std::string& part) { return pvbproc::procFile(0, "maps").find(part) != std::string::npos; }

TEST(ModuleLoad, NeedsOnlyTheCAndCxxRuntimesAndX11) {
    const std::set<std::string> runtimes = {"libc.so.6",  "libm.so.6",      "libdl.so.2",    "libpthread.so.0",
                                            "librt.so.1", "ld-linux-x86-64.so.2", "libstdc++.so.6", "libgcc_s.so.1"};
    const std::vector<std::string> needed = neededLibraries(PVB_MODULE_FILE);
    // With an empty list the loop below would check nothing.
    ASSERT_FALSE(needed.empty());
    for (const std::string& name : needed) {
        SCOPED_TRACE(name);
        // X11 client libraries (a sanitizer build links Xext and Xrender too), and the sanitizers' runtimes.
        EXPECT_TRUE(runtimes.count(name) == 1 || name.starts_with("libX") || name.starts_with("libasan") ||
                    name.starts_with("libubsan"));
    }
    // The loop accepts names that start with libX but does not demand one, so libX11 itself is
    // counted here.
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "libX11.so.6"), 1);
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "libcurl.so.4"), 0);
}

// Run in a process of its own (ctest runs each test so): nothing else has loaded anything yet.
TEST(ModuleLoad, MapsNoLibcurlAndCostsLittleResidentMemory) {
    ASSERT_FALSE(mapped("libcurl"));
    const long before = residentBytes();
    // RTLD_NOW binds the function symbols at once, so an unresolved one fails here and the binding
    // is part of the measured cost.
    void* module = dlopen(PVB_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const long after = residentBytes();
    std::cout << "resident before dlopen " << before << " bytes, after " << after << " bytes, cost "
              << (after - before) / 1024 << " KiB\n";
    EXPECT_FALSE(mapped("libcurl"));
    EXPECT_FALSE(mapped("libgnutls"));
    EXPECT_FALSE(mapped("libssl"));
#if !defined(__SANITIZE_ADDRESS__)
    // The limit is 3 * 1,048,576 = 3,145,728 bytes. AddressSanitizer's own memory would distort
    // the figure.
    EXPECT_LT(after - before, 3l << 20);
#endif
    dlclose(module);
}

}
