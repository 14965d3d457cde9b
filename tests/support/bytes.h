#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/byte_order.h"

namespace pvbtest {

// The little-endian word at byte `at`.
inline uint32_t u32At(const uint8_t* bytes, std::size_t at) { return pvb::loadLe32(bytes + at); }
template <class Bytes>
uint32_t u32At(const Bytes& bytes, std::size_t at) {
    return pvb::loadLe32(std::data(bytes) + at);
}

}  // namespace pvbtest
