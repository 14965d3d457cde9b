#pragma once
#include <bit>
#include <cstdint>

namespace pvbtest {

// FNV-1a over the bits of every value added: equal hashes mean bit-identical renders.
struct BitHash {
    uint64_t value = 14695981039346656037ull;
    void add(double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        for (int b = 0; b < 64; b += 8) value = (value ^ ((bits >> b) & 0xFF)) * 1099511628211ull;
    }
};

}
