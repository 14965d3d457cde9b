/*
 * Converts between normalized parameter values and the fields of VbSettings, driven by each row's
 * SettingsField in the parameter table. Both public overloads of settingsFromParameters share one
 * template, and normalizedFromSettings is the way back for a single row. The remaining functions
 * translate algorithm indices, including those of the three-entry list.
 */
#include "plugin/settings_mapping.h"

#include <cmath>
#include <cstddef>

namespace PellionVB {
namespace {

// Splits 0..1 into count equal steps. With 8 entries 0.5 gives 4, while 1.0 gives 8 and is capped
// to 7.
int32_t listIndex(double x, int32_t count) {
    int32_t i = static_cast<int32_t>(std::floor(clampNormalized(x) * count));
    return i < count - 1 ? i : count - 1;
}

// Needs count of at least 2 because of the division. Index 4 of 8 gives 4/7, about 0.571, which
// listIndex turns back into 4.
double indexToNormalized(int32_t index, int32_t count) {
    int32_t i = index < 0 ? 0 : (index > count - 1 ? count - 1 : index);
    return static_cast<double>(i) / static_cast<double>(count - 1);
}

}

namespace {

// One mapping for the processor's float values and the controller's double ones.
template <typename Value>
VbSettings settingsFrom(const std::array<Value, kParameterCount>& values) {
    VbSettings s;
    for (std::size_t i = 0; i < kParameterSpecs.size(); ++i) {
        const ParameterSpec& row = kParameterSpecs[i];
        const SettingsField& f = row.field;
        const Value stored = values[i];
        const double x = clampNormalized(static_cast<double>(stored));
        switch (f.kind) {
        case SettingsKind::Plain: s.*f.number = row.toPlain(x); break;
        // min is 0, so plain / 100 is x * max / 100.
        case SettingsKind::Fraction: s.*f.number = x * (row.max / 100.0); break;
        case SettingsKind::Item: s.*f.index = listIndex(x, static_cast<int32_t>(row.itemCount)); break;
        // Tested on the unclamped value in its own type; a NaN compares false and so reads as off.
        case SettingsKind::Flag: s.*f.flag = stored >= Value(0.5); break;
        }
    }
    return s;
}

}

VbSettings settingsFromParameters(const ParameterValues& values) { return settingsFrom(values); }

VbSettings settingsFromParameters(const NormalizedValues& values) { return settingsFrom(values); }

double normalizedFromSettings(uint32_t id, const VbSettings& s) {
    const ParameterSpec* row = findParameterSpec(id);
    if (!row) return 0.0;
    const SettingsField& f = row->field;
    switch (f.kind) {
    case SettingsKind::Plain: return row->toNormalized(s.*f.number);
    case SettingsKind::Fraction: return row->toNormalized(s.*f.number * 100.0);
    case SettingsKind::Item: return indexToNormalized(s.*f.index, static_cast<int32_t>(row->itemCount));
    case SettingsKind::Flag: return s.*f.flag ? 1.0 : 0.0;
    }
    return 0.0;
}

int32_t normalizedToAlgorithm(double x) { return listIndex(x, VbDsp::kAlgorithmCount); }

double algorithmToNormalized(int32_t index) { return indexToNormalized(index, VbDsp::kAlgorithmCount); }

VbDsp::ImpulseSelection withDefaultImpulse(const VbDsp::ImpulseSelection& selection, int32_t algorithm) {
    if (selection.kind != VbDsp::kImpulseKindNone || algorithm != VbDsp::kAlgorithmConvolution) return selection;
    return {VbDsp::kImpulseKindBuiltin, 0, {}};
}

int32_t legacyAlgorithmIndex(int32_t index) {
    static constexpr int32_t kNearest[VbDsp::kAlgorithmCount] = {0, 1, 2, 1, 0, 2, 1, 2};
    return index >= 0 && index < VbDsp::kAlgorithmCount ? kNearest[index] : index;
}

// Index 5 maps to 2 and gives 1.0. Indices outside the table pass through legacyAlgorithmIndex
// unchanged, so they are limited to 0..2 here.
double legacyAlgorithmValue(int32_t index) {
    int32_t legacy = legacyAlgorithmIndex(index);
    return 0.5 * (legacy < 0 ? 0 : (legacy > 2 ? 2 : legacy));
}

int32_t algorithmFromLegacy(double x) { return listIndex(x, 3); }

}
