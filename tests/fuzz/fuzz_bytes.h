// Reads typed values off the front of a fuzz input; past the end every read gives zeros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace pvbfuzz {

class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, std::size_t size) : p(data), n(size) {}

    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    int64_t i64() {
        int64_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    // Any bit pattern: NaN, infinities and subnormals included.
    double f64() {
        double v = 0;
        take(&v, sizeof v);
        return v;
    }
    // A length byte, then that many bytes.
    std::string text() { return bytes(byte()); }
    std::string bytes(std::size_t count) {
        count = count < n ? count : n;
        std::string s(reinterpret_cast<const char*>(p), count);
        p += count;
        n -= count;
        return s;
    }
    std::string rest() { return bytes(n); }

private:
    void take(void* out, std::size_t count) {
        std::memset(out, 0, count);
        std::memcpy(out, p, count < n ? count : n);
        const std::size_t used = count < n ? count : n;
        p += used;
        n -= used;
    }

    const uint8_t* p;
    std::size_t n;
};

}
