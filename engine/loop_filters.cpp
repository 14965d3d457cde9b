#include "engine/loop_filters.h"

#include <algorithm>
#include <cmath>

namespace VbDsp {

LineLoopFilter designLineLoopFilter(double loopDelay, const LoopBands& bands, double fs) {
    const double T = bands.decay;
    auto passDb = [&](double time) { return std::max(-60.0 * loopDelay / (std::max(time, 1e-4) * fs), -120.0); };
    LineLoopFilter f;
    f.gainDb = passDb(T);
    f.lowDb = passDb(T * bands.lowMult) - f.gainDb;
    f.highDb = passDb(T * bands.highMult) - f.gainDb;
    designLoopShelves(f, bands, fs);
    return f;
}

void designLoopShelves(LineLoopFilter& f, const LoopBands& bands, double fs) {
    f.lowShelf = designLowShelf(bands.lowFreq, f.lowDb, fs, kButterworthQ);
    const double g = std::pow(10.0, f.gainDb / 20.0);
    f.lowShelf.b0 *= g;
    f.lowShelf.b1 *= g;
    f.lowShelf.b2 *= g;
    f.highShelf = designHighShelf(bands.highFreq, f.highDb, fs, kButterworthQ);
}

ToneCorrection toneCorrectionFilters(const LineLoopFilter* lines, const double* loopLengths, int count,
                                     const LoopBands& bands, double fs) {
    double w = 0.0, low = 0.0, high = 0.0;
    for (int i = 0; i < count; ++i) {
        w += loopLengths[i];
        low += loopLengths[i] * lines[i].lowDb;
        high += loopLengths[i] * lines[i].highDb;
    }
    ToneCorrection t;
    if (w > 0.0) {
        t.lowDb = std::clamp(-low / w, -12.0, 12.0);
        t.highDb = std::clamp(-high / w, -12.0, 12.0);
    }
    t.lowShelf = designLowShelf(bands.lowFreq, t.lowDb, fs, kButterworthQ);
    t.highShelf = designHighShelf(bands.highFreq, t.highDb, fs, kButterworthQ);
    return t;
}

}
