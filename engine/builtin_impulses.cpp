/*
 * Synthesizes the built-in stereo impulse responses from table rows. Each channel is noise shaped
 * in the frequency domain, so that every band dies away at its own rate, and built from
 * overlapping frames. The right channel is then decorrelated from the left, room reflections are
 * added at a level taken from the finished tail, and prepareImpulse closes the chain. The noise
 * seeds come from the row and the channel, so the same index and rate draw the same noise each
 * time.
 */
#include "engine/builtin_impulses.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/constants.h"
#include "engine/fft.h"
#include "engine/impulse_loading.h"
#include "engine/random.h"
#include "engine/room_design.h"
#include "engine/settings.h"

namespace VbDsp {
namespace {

// Sliding third-octave band (at least 20 Hz wide) around each bin; both edges only move upward.
struct BandEdges {
    // Both edges are inclusive bin numbers.
    int lo, hi;
};
// With bins 1 Hz apart, bin 1000 gets a width of 231.6 Hz and so bins 884 to 1116. Bin 10 falls
// under the 20 Hz minimum and gets 1 to 20, as bin 0 is kept out. The upper end stops below the
// half-rate bin.
BandEdges bandOf(int i, int g, double rate) {
    const double fc = i * rate / g;
    const double h = std::max(0.23156333016903374 * fc, 20.0) / 2.0;
    const int lo = std::max(static_cast<int>(std::floor((fc - h) * g / rate)), 1);
    const int hi = std::min(static_cast<int>(std::ceil((fc + h) * g / rate)), g / 2 - 1);
    return {lo, hi};
}

void synthesizeChannel(const BuiltinImpulse& row, int ch, double rate, int frame, std::size_t length,
                       const std::vector<double>& decayRate, const std::vector<double>& window, std::vector<float>& out) {
    XorShift32 gen;
    // The channel number changes the seed, so left and right start from different noise.
    gen.seed(static_cast<uint32_t>(ch) * 0x9E37u + row.seed * 0x9E3779B1u + 17u);
    // The last frame may start just before length and run almost a whole frame past it; the extra
    // room takes that overhang, which is dropped when the output is written.
    std::vector<double> acc(length + frame, 0.0);
    std::vector<std::complex<double>> bins(frame);
    const int half = frame / 2;
    for (std::size_t s = 0; s < length; s += frame / 4) {
        // The decay is evaluated at the middle of the frame and held for all of it.
        const double t = (static_cast<double>(s) + half) / rate;
        // The inverse transform below leaves the previous frame's samples in bins, so these two
        // must be cleared again each time; the loop overwrites all the others.
        bins[0] = bins[half] = 0.0;
        for (int k = 1; k < half; ++k) {
            double u1;
            do {
                // The 24-bit draw can be 0, whose logarithm is infinite. The smallest other value
                // is about 6e-8, so the limit rejects zero alone.
                u1 = static_cast<double>(gen.nextRaw() >> 8) * (1.0 / 16777216.0);
            } while (!(u1 > 1e-12));
            const double theta = static_cast<double>(gen.nextRaw() >> 8) * 2.0 * kPi * (1.0 / 16777216.0);
            // Box-Muller: radius and angle from two uniform draws give two independent Gaussian
            // values, used as the real and imaginary part.
            const double r = std::sqrt(-2.0 * std::log(u1));
            const double a = std::exp(-t * decayRate[k]);
            bins[k] = {a * r * std::sin(theta), a * r * std::cos(theta)};
            // The mirrored conjugate makes the inverse transform real, so reading just real()
            // below loses nothing.
            bins[frame - k] = std::conj(bins[k]);
        }
        fftRadix2(bins, true);
        // Four frames overlap at a quarter-frame hop, and the squares of the window then add up to
        // 2. Independent noise adds in power, so the factor 1/sqrt(2) brings the sum back to 1 and
        // keeps the level even.
        for (int n = 0; n < frame; ++n) acc[s + n] += window[n] * bins[n].real() * 0.7071067811865475;
    }
    const double onset = row.onsetMs * 0.001;
    out.resize(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double tn = static_cast<double>(n) / rate;
        // Raised-cosine fade-in: 0 at the first sample, 0.5 halfway and 1 from the onset time on.
        // A zero onset skips it and the division.
        const double fade = onset > 0.0 && tn < onset ? 0.5 - 0.5 * std::cos(kPi * tn / onset) : 1.0;
        out[n] = static_cast<float>(acc[n] * fade);
    }
}

}

// All rows share the source and listener positions set here; any setting not assigned keeps its
// VbSettings default when designRoom reads it.
VbSettings builtinImpulseRoom(const BuiltinImpulse& row) {
    VbSettings room;
    room.roomShape = row.roomShape;
    room.roomWidth = row.width;
    room.roomDepth = row.depth;
    room.roomHeight = row.height;
    room.wallMaterial = row.wallMaterial;
    room.floorMaterial = row.floorMaterial;
    room.ceilingMaterial = row.ceilingMaterial;
    room.sourceX = 0.5;
    room.sourceY = 0.22;
    room.listenerX = 0.47;
    room.listenerY = 0.7;
    return room;
}

// Expects two channels of equal length, since the left one's length bounds the writes to both.
void addRoomReflections(const BuiltinImpulse& row, double rate, ImpulseResponse& response) {
    const RoomDesign design = designRoom(builtinImpulseRoom(row));

    auto& left = response.channels[0];
    auto& right = response.channels[1];
    const std::size_t n = left.size();
    // Measures the tail from 20 to 70 ms, samples 960 to 3359 at 48 kHz, before any tap is placed,
    // so the reflections do not raise their own reference. A response shorter than 20 ms gives an
    // rms of 0, and the taps then add nothing.
    const auto from = static_cast<std::size_t>(std::floor(0.02 * rate));
    const std::size_t to = std::min(from + static_cast<std::size_t>(std::floor(0.05 * rate)), n);
    double rms = 0.0;
    if (from < to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += (static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i]) * 0.5;
        rms = std::sqrt(sum / static_cast<double>(to - from));
    }

    auto place = [&](const RoomTapList& list, std::vector<float>& channel) {
        for (int32_t t = 0; t < list.count; ++t) {
            const RoomTap& tap = list.taps[t];
            const long p = std::lround(tap.ms * 0.001 * rate);
            if (p < 0 || static_cast<std::size_t>(p) >= n) continue;
            // The exponential reaches -60 dB when the tap time equals t60 seconds; a tap at 50 ms
            // with a t60 of 1 s is scaled by about 0.71.
            const double g = std::exp(-0.006907755278982137 * tap.ms / row.t60) * tap.gain * rms * row.earlyLevel;
            const auto i = static_cast<std::size_t>(p);
            // Adds the tap on top of the tail, spread over three samples; a neighbour outside the
            // buffer is left out.
            channel[i] = static_cast<float>(channel[i] + 3.0 * g);
            if (i + 1 < n) channel[i + 1] = static_cast<float>(channel[i + 1] + 2.1 * g);
            if (i > 0) channel[i - 1] = static_cast<float>(channel[i - 1] + 0.9 * g);
        }
    };
    place(design.left, left);
    place(design.right, right);
}

// Works in place and needs a power-of-two size; sizes 0 and 1 return unchanged.
void fftRadix2(std::vector<std::complex<double>>& data, bool inverse) {
    const std::size_t n = data.size();
    if (n < 2) return;
    // Bit-reversal ordering: j counts upward with its bits mirrored. For n = 8, i = 1 meets j = 4
    // and they swap; at i = 4, j is 1 and the test keeps them from swapping back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t span = 2; span <= n; span <<= 1) {
        const double angle = sign * 2.0 * kPi / static_cast<double>(span);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        const std::size_t halfSpan = span / 2;
        for (std::size_t start = 0; start < n; start += span) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < halfSpan; ++k) {
                const std::complex<double> a = data[start + k];
                const std::complex<double> b = data[start + k + halfSpan] * w;
                data[start + k] = a + b;
                data[start + k + halfSpan] = a - b;
                w *= step;
            }
        }
    }
    // Scaling the inverse by 1/n makes a forward and inverse pair return the input.
    if (inverse)
        for (auto& x : data) x /= static_cast<double>(n);
}

// Changes the right channel only: in each band the part that follows the left is removed, then the
// band's former energy is restored. Inputs of up to 63 common samples stay as they are.
void decorrelateStereo(const std::vector<float>& left, std::vector<float>& right, double sampleRate) {
    const std::size_t m = std::min(left.size(), right.size());
    if (m <= 63) return;
    int g = 1;
    while (static_cast<std::size_t>(g) < 2 * m) g <<= 1;

    FftSetup setup;
    AlignedBuffer l, r, work;
    try {
        setup.ensure(g);
        l.resize(g);
        r.resize(g);
        work.resize(g);
    } catch (const std::bad_alloc&) {
        // If the transform buffers cannot be allocated, the right channel keeps its samples, as
        // nothing has been written to it yet.
        return;
    }
    std::copy(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(m), l.data());
    std::copy(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(m), r.data());
    fftForwardOrdered(setup, l.data(), l.data(), work.data());
    fftForwardOrdered(setup, r.data(), r.data(), work.data());

    const int last = g / 2 - 1;
    auto re = [](const AlignedBuffer& b, int i) { return static_cast<double>(b[2 * i]); };
    auto im = [](const AlignedBuffer& b, int i) { return static_cast<double>(b[2 * i + 1]); };

    std::vector<double> resRe(last + 1, 0.0), resIm(last + 1, 0.0), target(last + 1, 0.0);
    {
        double cross = 0.0, el = 0.0, er = 0.0;
        // Running sums over the band: each step adds the bins entering at the top and subtracts
        // those leaving at the bottom. This works because neither edge moves back, and it spares
        // summing each band anew.
        int lo = 1, hi = 0;
        for (int i = 1; i <= last; ++i) {
            const BandEdges b = bandOf(i, g, sampleRate);
            for (; hi < b.hi; ++hi) {
                const int j = hi + 1;
                cross += re(l, j) * re(r, j) + im(l, j) * im(r, j);
                el += re(l, j) * re(l, j) + im(l, j) * im(l, j);
                er += re(r, j) * re(r, j) + im(r, j) * im(r, j);
            }
            for (; lo < b.lo; ++lo) {
                cross -= re(l, lo) * re(r, lo) + im(l, lo) * im(r, lo);
                el -= re(l, lo) * re(l, lo) + im(l, lo) * im(l, lo);
                er -= re(r, lo) * re(r, lo) + im(r, lo) * im(r, lo);
            }
            // The least-squares share of left in right: if right is half of left plus something
            // unrelated, k is about 0.5 and the unrelated part remains. A band where left is
            // silent takes nothing away.
            const double k = el > 0.0 ? cross / el : 0.0;
            resRe[i] = re(r, i) - k * re(l, i);
            resIm[i] = im(r, i) - k * im(l, i);
            // Repeated subtraction can leave a tiny negative sum, which would make the square root
            // below NaN.
            target[i] = std::max(er, 0.0);
        }
    }
    {
        // Needs its own pass, because a band reaches above its centre bin and so uses residuals
        // the first loop computes later.
        double e = 0.0;
        int lo = 1, hi = 0;
        for (int j = 1; j <= last; ++j) {
            const BandEdges b = bandOf(j, g, sampleRate);
            for (; hi < b.hi; ++hi) e += resRe[hi + 1] * resRe[hi + 1] + resIm[hi + 1] * resIm[hi + 1];
            for (; lo < b.lo; ++lo) e -= resRe[lo] * resRe[lo] + resIm[lo] * resIm[lo];
            // With an original band energy of 4 and a residual of 1, the gain is 2.
            const double gain = e > 0.0 ? std::sqrt(target[j] / e) : 1.0;
            r[2 * j] = static_cast<float>(resRe[j] * gain);
            r[2 * j + 1] = static_cast<float>(resIm[j] * gain);
        }
    }
    fftInverseOrdered(setup, r.data(), r.data(), work.data());
    // This inverse transform is unscaled, unlike fftRadix2, so the division by g happens here.
    for (std::size_t n = 0; n < m; ++n) right[n] = r[n] / static_cast<float>(g);
}

ImpulseResponse synthesizeBuiltinImpulse(int32_t index, double sampleRate) {
    const BuiltinImpulse& row = BuiltinImpulseTable[std::clamp(index, 0, kBuiltinImpulseCount - 1)];
    const double rate = sampleRate;
    ImpulseResponse response;
    response.sampleRate = rate;
    response.name = row.name;
    response.channels.resize(2);

    // Sized by the slowest band: a t60 of 2 s with multipliers 1.2 and 0.5 and a 10 ms onset gives
    // 2.64 + 0.01 + 0.05 = 2.7 s. The total is capped at 10 s.
    const double seconds =
        std::min(std::max({row.lowMult, row.highMult, 1.0}) * row.t60 * 1.1 + row.onsetMs * 0.001 + 0.05, 10.0);
    const auto length = static_cast<std::size_t>(std::floor(seconds * rate));
    // The frame doubles with the rate, so it lasts about 21 ms at both 48 and 96 kHz, and stays a
    // power of two as fftRadix2 requires.
    const int frame = rate <= 64000.0 ? 1024 : rate <= 128000.0 ? 2048 : 4096;

    std::vector<double> window(frame);
    for (int n = 0; n < frame; ++n) window[n] = std::sqrt(0.5 - 0.5 * std::cos(2.0 * kPi * n / frame));
    std::vector<double> decayRate(frame / 2 + 1);
    for (int k = 0; k <= frame / 2; ++k) {
        // The 20 Hz floor also keeps the division by f below defined for bin 0.
        const double f = std::max(k * rate / frame, 20.0);
        // Blends the multipliers on a logarithmic scale, so both must be positive. At 300 Hz the
        // low one has half its weight and contributes its square root; the high one does so at
        // 4500 Hz.
        const double t = std::exp(std::log(row.t60) + std::log(row.lowMult) / (1.0 + f * f / 90000.0) +
                                  std::log(row.highMult) / (1.0 + (4500.0 / f) * (4500.0 / f)));
        decayRate[k] = kLn1000 / t;
    }
    for (int ch = 0; ch < 2; ++ch) synthesizeChannel(row, ch, rate, frame, length, decayRate, window, response.channels[ch]);

    // Comes before the reflections, as it would otherwise rework the taps placed in the right
    // channel as well.
    decorrelateStereo(response.channels[0], response.channels[1], rate);
    if (row.earlyLevel > 0.0) addRoomReflections(row, rate, response);
    prepareImpulse(response, rate);
    return response;
}

}
