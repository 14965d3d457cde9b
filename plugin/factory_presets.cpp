/*
 * Builds the built-in presets from a constant table whose rows list only what differs from default
 * VbSettings. factoryPresets wraps a row's changes in a delta and passes it to one of three make
 * functions, which run it on a fresh preset and then fill in the version and impulse index.
 * applyChange finds the target field through the parameter table, so rows need only parameter ids.
 * The presets come out in table order.
 */
#include "plugin/factory_presets.h"

#include <initializer_list>
#include <iterator>
#include <string_view>

#include "plugin/parameter_table.h"

namespace PellionVB {
namespace {

// One changed field: the parameter's id and the field's value in VbSettings units (fractions as fractions, list
// entries by index, toggles as 0 or 1).
struct PresetChange {
    uint32_t id;
    double value;
};

// "Pro" rows come from makeProPreset, or makeProImpulsePreset when they select a built-in impulse response.
struct PresetRow {
    const char* category;
    const char* name;
    // -1 means no built-in impulse response. The value is used only for rows in the "Pro"
    // category.
    int32_t builtinIr;
    // An initializer_list points at its elements without owning them. Here they live as long as
    // kPresetRows; a row built inside a function and copied out would be left pointing at dead
    // elements.
    std::initializer_list<PresetChange> changes;
};

using namespace ParamId;
using namespace VbDsp;

// A setting that a row leaves out keeps its VbSettings default. The first row changes only
// kDuckAmount, so its algorithm, decay and filters are the defaults, and changing a default also
// changes the presets that rely on it.
const PresetRow kPresetRows[] = {
    {"Drums", "Snare Plate 1.8 s", -1, {{kDuckAmount, 3}}},
    {"Drums", "Kit Room 0.8 s", -1,
     {{kAlgorithm, kAlgorithmRoom}, {kPredelay, 4}, {kDecay, 0.84}, {kSize, 0.45}, {kDiffusion, 0.8},
      {kLowMult, 0.9}, {kHighMult, 0.55}, {kEarlyLevel, -3}, {kLowCut, 200}, {kHighCut, 8000}}},
    {"Drums", "Drum Ambience 0.4 s", -1,
     {{kAlgorithm, kAlgorithmRoom}, {kPredelay, 0}, {kDecay, 0.4}, {kSize, 0.23}, {kDiffusion, 0.85},
      {kHighMult, 0.7}, {kEarlyLevel, 0}, {kLateLevel, -4}, {kLowCut, 150}, {kHighCut, 10000}}},
    {"Vocals", "Vocal Plate 2.4 s", -1,
     {{kPredelay, 35}, {kDecay, 2.4}, {kHighMult, 0.7}, {kModDepth, 0.4}, {kLowCut, 180}, {kHighCut, 11000},
      {kDuckAmount, 4}, {kDuckThreshold, -32}, {kDuckRelease, 250}}},
    {"Vocals", "Vocal Hall 2.8 s", -1,
     {{kAlgorithm, kAlgorithmHall}, {kPredelay, 30}, {kDecay, 2.8}, {kSize, 0.55}, {kLowMult, 1.1},
      {kHighMult, 0.55}, {kModDepth, 0.4}, {kEarlyLevel, -8}, {kLowCut, 150}, {kHighCut, 10000}}},
    {"Spaces", "Small Room 0.5 s", -1,
     {{kAlgorithm, kAlgorithmRoom}, {kPredelay, 2}, {kDecay, 0.5}, {kSize, 0.28}, {kEarlyLevel, -2},
      {kLowCut, 80}, {kHighCut, 14000}}},
    {"Spaces", "Medium Room 1.0 s", -1,
     {{kAlgorithm, kAlgorithmRoom}, {kPredelay, 6}, {kDecay, 1.0}, {kSize, 0.57}, {kEarlyLevel, -4},
      {kLowCut, 60}, {kHighCut, 14000}}},
    {"Spaces", "Concert Hall 2.2 s", -1,
     {{kAlgorithm, kAlgorithmHall}, {kPredelay, 20}, {kDecay, 2.2}, {kLowMult, 1.2}, {kHighMult, 0.5},
      {kEarlyLevel, -6}, {kLowCut, 40}, {kHighCut, 12000}}},
    {"Spaces", "Large Hall 4 s", -1,
     {{kAlgorithm, kAlgorithmHall}, {kPredelay, 30}, {kDecay, 4.0}, {kSize, 0.75}, {kLowMult, 1.25},
      {kHighMult, 0.45}, {kModDepth, 0.4}, {kEarlyLevel, -8}, {kLowCut, 40}, {kHighCut, 11000}}},
    {"Spaces", "Huge Hall 9 s", -1,
     {{kAlgorithm, kAlgorithmHall}, {kPredelay, 45}, {kDecay, 9.0}, {kSize, 1.0}, {kLowMult, 1.3},
      {kHighMult, 0.4}, {kModDepth, 0.5}, {kEarlyLevel, -10}, {kLowCut, 40}, {kHighCut, 10000}}},
    {"FX", "Freeze Pad", -1,
     {{kAlgorithm, kAlgorithmHall}, {kPredelay, 0}, {kDecay, 12.0}, {kSize, 0.85}, {kHighMult, 0.5},
      {kModDepth, 0.8}, {kModRate, 0.3}, {kLowCut, 60}, {kHighCut, 12000}}},
    {"Pro", "Echo Chamber 1.6 s", -1,
     {{kAlgorithm, kAlgorithmChamber}, {kPredelay, 12}, {kDecay, 1.6}, {kLowMult, 0.9}, {kHighMult, 0.7},
      {kEarlyLevel, -4}, {kLowCut, 120}, {kHighCut, 12000}}},
    {"Pro", "Surf Spring 2.5 s", -1,
     {{kAlgorithm, kAlgorithmSpring}, {kPredelay, 0}, {kDecay, 2.5}, {kModDepth, 0.2}, {kLowCut, 120},
      {kHighCut, 6000}, {kSpringDrip, 0.8}}},
    {"Pro", "Shimmer Pad 6 s", -1,
     {{kAlgorithm, kAlgorithmShimmer}, {kPredelay, 40}, {kDecay, 6.0}, {kSize, 0.8}, {kHighMult, 0.55},
      {kModDepth, 0.6}, {kLowCut, 150}, {kHighCut, 12000}, {kShimmer, 0.6}}},
    {"Pro", "Gated Snare 350 ms", -1,
     {{kAlgorithm, kAlgorithmGated}, {kPredelay, 0}, {kSize, 0.6}, {kLowCut, 200}, {kHighCut, 11000},
      {kGateTime, 350}}},
    {"Pro", "Reverse Swell 500 ms", -1,
     {{kAlgorithm, kAlgorithmGated}, {kPredelay, 0}, {kSize, 0.7}, {kLowCut, 150}, {kHighCut, 12000},
      {kGateTime, 500}, {kGateShape, 15}}},
    {"Pro", "Designed Studio 0.7 s", -1,
     {{kAlgorithm, kAlgorithmRoom}, {kPredelay, 2}, {kDecay, 0.7}, {kSize, 0.4}, {kEarlyLevel, 0},
      {kLateLevel, -3}, {kLowCut, 80}, {kHighCut, 14000}, {kRoomDesigner, 1}, {kRoomWidth, 7.3},
      {kRoomDepth, 9.1}, {kRoomHeight, 3.4}, {kSourceY, 0.3}, {kListenerX, 0.45}, {kListenerY, 0.7}}},
    {"Pro", "Concert Hall IR 2.4 s", 2,
     {{kAlgorithm, kAlgorithmConvolution}, {kPredelay, 10}, {kLowCut, 40}, {kHighCut, 16000}}},
};

// Writes the change into the field its parameter row names.
void applyChange(VbSettings& s, const PresetChange& change) {
    const ParameterSpec* row = findParameterSpec(change.id);
    // An id without a parameter row is skipped silently, so the preset keeps the default for that
    // setting.
    if (!row) return;
    const SettingsField& f = row->field;
    // The kind tells which member pointer of the field is the one to write through.
    switch (f.kind) {
    case SettingsKind::Plain:
    // Both kinds store the number as it stands, because the table already uses settings units:
    // 0.45 for kSize is written as 0.45, with no percent conversion.
    case SettingsKind::Fraction: s.*f.number = change.value; break;
    // The index travelled as a double; small whole numbers survive that exactly, so the cast gives
    // back the same entry.
    case SettingsKind::Item: s.*f.index = static_cast<int32_t>(change.value); break;
    case SettingsKind::Flag: s.*f.flag = change.value != 0.0; break;
    }
}

}

FactoryPreset makeFactoryPreset(const char* category, const char* name, const PresetDelta& delta) {
    FactoryPreset p;
    p.category = category;
    p.name = name;
    // The delta sees only the settings, so it cannot alter the names, version or impulse index. It
    // must hold a callable, since calling an empty std::function throws.
    delta(p.settings);
    p.sinceVersion = 1;
    p.builtinIr = -1;
    return p;
}

FactoryPreset makeProPreset(const char* name, const PresetDelta& delta) {
    FactoryPreset p = makeFactoryPreset("Pro", name, delta);
    // Replaces the 1 that makeFactoryPreset has just set, so this has to follow that call.
    p.sinceVersion = 2;
    return p;
}

FactoryPreset makeProImpulsePreset(const char* name, int32_t builtinIr, const PresetDelta& delta) {
    FactoryPreset p = makeProPreset(name, delta);
    p.builtinIr = builtinIr;
    return p;
}

std::vector<FactoryPreset> factoryPresets() {
    std::vector<FactoryPreset> v;
    v.reserve(std::size(kPresetRows));
    for (const PresetRow& row : kPresetRows) {
        // Capturing the row by reference is enough, because the make functions call the delta
        // before they return and do not keep it. Changes run in list order, so a repeated id would
        // end with its last value.
        const PresetDelta delta = [&row](VbSettings& s) {
            for (const PresetChange& change : row.changes) applyChange(s, change);
        };
        // string_view compares the characters; comparing the const char pointers would compare
        // addresses. "Kit Room 0.8 s" gets version 1 and index -1, "Surf Spring 2.5 s" version 2
        // and -1, and "Concert Hall IR 2.4 s" version 2 and 2.
        if (std::string_view(row.category) != "Pro")
            v.push_back(makeFactoryPreset(row.category, row.name, delta));
        else if (row.builtinIr >= 0)
            v.push_back(makeProImpulsePreset(row.name, row.builtinIr, delta));
        else
            v.push_back(makeProPreset(row.name, delta));
    }
    return v;
}

}
