#pragma once

// The engine's vector idiom: GCC vector types with plain arithmetic, so one expression serves one lane or many
// and every lane takes the same IEEE steps as the scalar code.
namespace VbDsp {

// What the processor offers beyond SSE2, asked once; units choose their vector path from it in prepare.
struct CpuFeatures {
    bool avx2 = false;
    bool fma = false;
};
inline const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = [] {
        __builtin_cpu_init();
        return CpuFeatures{__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0};
    }();
    return features;
}

// Two doubles side by side: either two lanes of one sample or two samples of one lane.
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

// W doubles side by side (a dependent vector_size is not taken reliably, hence the specialisations).
template <int W>
struct DoubleVector;
template <>
struct DoubleVector<2> {
    using type = Double2;
};
template <>
struct DoubleVector<4> {
    using type = Double4;
};

}
