#pragma once

// The engine's vector idiom: GCC vector types with plain arithmetic, so one expression serves one lane or many
// and every lane takes the same IEEE steps as the scalar code.
namespace VbDsp {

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
