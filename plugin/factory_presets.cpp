#include "plugin/factory_presets.h"

namespace PellionVB {

FactoryPreset makeFactoryPreset(const char* category, const char* name, const PresetDelta& delta) {
    FactoryPreset p;
    p.category = category;
    p.name = name;
    delta(p.settings);
    p.sinceVersion = 1;
    p.builtinIr = -1;
    return p;
}

FactoryPreset makeProPreset(const char* name, const PresetDelta& delta) {
    FactoryPreset p = makeFactoryPreset("Pro", name, delta);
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
    v.reserve(18);
    v.push_back(makeFactoryPreset("Drums", "Snare Plate 1.8 s", [](VbSettings& s) { s.duckAmountDb = 3; }));
    v.push_back(makeFactoryPreset("Drums", "Kit Room 0.8 s", [](VbSettings& s) {
        s.algorithm = 1;
        s.predelayMs = 4;
        s.decay = 0.84;
        s.size = 0.45;
        s.diffusion = 0.8;
        s.lowMult = 0.9;
        s.highMult = 0.55;
        s.earlyLevelDb = -3;
        s.lowCut = 200;
        s.highCut = 8000;
    }));
    v.push_back(makeFactoryPreset("Drums", "Drum Ambience 0.4 s", [](VbSettings& s) {
        s.algorithm = 1;
        s.predelayMs = 0;
        s.decay = 0.4;
        s.size = 0.23;
        s.diffusion = 0.85;
        s.highMult = 0.7;
        s.earlyLevelDb = 0;
        s.lateLevelDb = -4;
        s.lowCut = 150;
        s.highCut = 10000;
    }));
    v.push_back(makeFactoryPreset("Vocals", "Vocal Plate 2.4 s", [](VbSettings& s) {
        s.predelayMs = 35;
        s.decay = 2.4;
        s.highMult = 0.7;
        s.modDepth = 0.4;
        s.lowCut = 180;
        s.highCut = 11000;
        s.duckAmountDb = 4;
        s.duckThresholdDb = -32;
        s.duckReleaseMs = 250;
    }));
    v.push_back(makeFactoryPreset("Vocals", "Vocal Hall 2.8 s", [](VbSettings& s) {
        s.algorithm = 2;
        s.predelayMs = 30;
        s.decay = 2.8;
        s.size = 0.55;
        s.lowMult = 1.1;
        s.highMult = 0.55;
        s.modDepth = 0.4;
        s.earlyLevelDb = -8;
        s.lowCut = 150;
        s.highCut = 10000;
    }));
    v.push_back(makeFactoryPreset("Spaces", "Small Room 0.5 s", [](VbSettings& s) {
        s.algorithm = 1;
        s.predelayMs = 2;
        s.decay = 0.5;
        s.size = 0.28;
        s.earlyLevelDb = -2;
        s.lowCut = 80;
        s.highCut = 14000;
    }));
    v.push_back(makeFactoryPreset("Spaces", "Medium Room 1.0 s", [](VbSettings& s) {
        s.algorithm = 1;
        s.predelayMs = 6;
        s.decay = 1.0;
        s.size = 0.57;
        s.earlyLevelDb = -4;
        s.lowCut = 60;
        s.highCut = 14000;
    }));
    v.push_back(makeFactoryPreset("Spaces", "Concert Hall 2.2 s", [](VbSettings& s) {
        s.algorithm = 2;
        s.predelayMs = 20;
        s.decay = 2.2;
        s.lowMult = 1.2;
        s.highMult = 0.5;
        s.earlyLevelDb = -6;
        s.lowCut = 40;
        s.highCut = 12000;
    }));
    v.push_back(makeFactoryPreset("Spaces", "Large Hall 4 s", [](VbSettings& s) {
        s.algorithm = 2;
        s.predelayMs = 30;
        s.decay = 4.0;
        s.size = 0.75;
        s.lowMult = 1.25;
        s.highMult = 0.45;
        s.modDepth = 0.4;
        s.earlyLevelDb = -8;
        s.lowCut = 40;
        s.highCut = 11000;
    }));
    v.push_back(makeFactoryPreset("Spaces", "Huge Hall 9 s", [](VbSettings& s) {
        s.algorithm = 2;
        s.predelayMs = 45;
        s.decay = 9.0;
        s.size = 1.0;
        s.lowMult = 1.3;
        s.highMult = 0.4;
        s.modDepth = 0.5;
        s.earlyLevelDb = -10;
        s.lowCut = 40;
        s.highCut = 10000;
    }));
    v.push_back(makeFactoryPreset("FX", "Freeze Pad", [](VbSettings& s) {
        s.algorithm = 2;
        s.predelayMs = 0;
        s.decay = 12.0;
        s.size = 0.85;
        s.highMult = 0.5;
        s.modDepth = 0.8;
        s.modRate = 0.3;
        s.lowCut = 60;
        s.highCut = 12000;
    }));
    v.push_back(makeProPreset("Echo Chamber 1.6 s", [](VbSettings& s) {
        s.algorithm = 3;
        s.predelayMs = 12;
        s.decay = 1.6;
        s.lowMult = 0.9;
        s.highMult = 0.7;
        s.earlyLevelDb = -4;
        s.lowCut = 120;
        s.highCut = 12000;
    }));
    v.push_back(makeProPreset("Surf Spring 2.5 s", [](VbSettings& s) {
        s.algorithm = 4;
        s.predelayMs = 0;
        s.decay = 2.5;
        s.modDepth = 0.2;
        s.lowCut = 120;
        s.highCut = 6000;
        s.drip = 0.8;
    }));
    v.push_back(makeProPreset("Shimmer Pad 6 s", [](VbSettings& s) {
        s.algorithm = 5;
        s.predelayMs = 40;
        s.decay = 6.0;
        s.size = 0.8;
        s.highMult = 0.55;
        s.modDepth = 0.6;
        s.lowCut = 150;
        s.highCut = 12000;
        s.shimmer = 0.6;
    }));
    v.push_back(makeProPreset("Gated Snare 350 ms", [](VbSettings& s) {
        s.algorithm = 6;
        s.predelayMs = 0;
        s.size = 0.6;
        s.lowCut = 200;
        s.highCut = 11000;
        s.gateTimeMs = 350;
    }));
    v.push_back(makeProPreset("Reverse Swell 500 ms", [](VbSettings& s) {
        s.algorithm = 6;
        s.predelayMs = 0;
        s.size = 0.7;
        s.lowCut = 150;
        s.highCut = 12000;
        s.gateTimeMs = 500;
        s.gateShapeDb = 15;
    }));
    v.push_back(makeProPreset("Designed Studio 0.7 s", [](VbSettings& s) {
        s.algorithm = 1;
        s.predelayMs = 2;
        s.decay = 0.7;
        s.size = 0.4;
        s.earlyLevelDb = 0;
        s.lateLevelDb = -3;
        s.lowCut = 80;
        s.highCut = 14000;
        s.roomDesigner = true;
        s.roomWidth = 7.3;
        s.roomDepth = 9.1;
        s.roomHeight = 3.4;
        s.sourceY = 0.3;
        s.listenerX = 0.45;
        s.listenerY = 0.7;
    }));
    v.push_back(makeProImpulsePreset("Concert Hall IR 2.4 s", 2, [](VbSettings& s) {
        s.algorithm = 7;
        s.predelayMs = 10;
        s.lowCut = 40;
        s.highCut = 16000;
    }));
    return v;
}

}
