#include "engine/impulse_loading.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "engine/builtin_impulses.h"
#include "engine/constants.h"
#include "engine/wav_reader.h"
#include "platform/file_open.h"

namespace VbDsp {
namespace {

constexpr double kKaiserBeta = 8.6;

// I0 from q = (x/2)^2: 1 + sum of (q^k / k!^2).
double besselI0FromQuarterSquare(double q) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 40; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

struct Kernel {
    double fc = 1.0;
    double halfWidth = 32.0;
    double i0Beta = 1.0;

    double operator()(double x) const {
        const double u = x / halfWidth;
        if (!(std::fabs(u) < 1.0)) return 0.0;
        const double a = x * fc;
        const double sinc = std::fabs(a) < 1e-12 ? 1.0 : std::sin(kPi * a) / (kPi * a);
        const double window = besselI0FromQuarterSquare(kKaiserBeta * kKaiserBeta * (1.0 - u * u) * 0.25) / i0Beta;
        return fc * sinc * window;
    }
};

// The kernel for the rate ratio r = to / from: cut off just below the lower Nyquist frequency, 32 zero crossings
// to each side.
Kernel kernelFor(double r) {
    Kernel k;
    k.fc = 0.97 * std::min(r, 1.0);
    k.halfWidth = 32.0 / k.fc;
    k.i0Beta = besselI0(kKaiserBeta);
    return k;
}

// The kernel without its cut at |x| = w: past it the window's series turns into J0 and stays smooth, so the
// kernel can be interpolated between tabled phases; only taps with |x| < w are ever summed.
double smoothKernel(const Kernel& k, double x) {
    const double u = x / k.halfWidth;
    const double q = kKaiserBeta * kKaiserBeta * (1.0 - u * u) * 0.25;
    double sum = 1.0, term = 1.0;
    for (int j = 1; j <= 60; ++j) {
        term *= q / (static_cast<double>(j) * j);
        sum += term;
        if (std::fabs(term) < 1e-12 * std::fabs(sum)) break;
    }
    const double a = x * k.fc;
    const double sinc = std::fabs(a) < 1e-12 ? 1.0 : std::sin(kPi * a) / (kPi * a);
    return k.fc * sinc * sum / k.i0Beta;
}

// Rows of the kernel at phases p = -1/P ... 1 + 1/P, each for the tap offsets -reach ... reach; a phase between
// rows is read by four-point Lagrange interpolation (error far below a float's resolution).
struct InterpolatedKernel {
    int64_t reach, width, phases;
    std::vector<double> rows;

    explicit InterpolatedKernel(const Kernel& k)
        : reach(static_cast<int64_t>(std::ceil(k.halfWidth)) + 2), width(2 * reach + 1) {
        // The interpolation error goes with (fc / P)^4: a narrower kernel needs fewer phases.
        phases = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(1024.0 * k.fc)), 64, 1024);
        rows.resize(static_cast<std::size_t>((phases + 3) * width));
        for (int64_t row = 0; row < phases + 3; ++row) {
            const double p = static_cast<double>(row - 1) / static_cast<double>(phases);
            for (int64_t m = -reach; m <= reach; ++m)
                rows[static_cast<std::size_t>(row * width + m + reach)] = smoothKernel(k, p - static_cast<double>(m));
        }
    }

    // Sum of x[m - mLo] times the kernel at p - m for m = mLo ... mHi, with 0 <= p < 1: the four rows around p
    // summed first, then weighted.
    double sum(const float* x, double p, int64_t mLo, int64_t mHi) const {
        const double pos = p * static_cast<double>(phases);
        const auto k = std::min<int64_t>(static_cast<int64_t>(pos), phases - 1);
        const double s = pos - static_cast<double>(k);
        const double* r0 = rows.data() + k * width + reach + mLo;  // row k holds phase (k - 1) / P
        const double* r1 = r0 + width;
        const double* r2 = r1 + width;
        const double* r3 = r2 + width;
        double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
        for (int64_t d = 0; d <= mHi - mLo; ++d) {
            const double v = x[d];
            a0 += v * r0[d];
            a1 += v * r1[d];
            a2 += v * r2[d];
            a3 += v * r3[d];
        }
        const double c0 = -s * (s - 1.0) * (s - 2.0) / 6.0, c1 = (s + 1.0) * (s - 1.0) * (s - 2.0) * 0.5;
        const double c2 = -(s + 1.0) * s * (s - 2.0) * 0.5, c3 = (s + 1.0) * s * (s - 1.0) / 6.0;
        return c0 * a0 + c1 * a1 + c2 * a2 + c3 * a3;
    }
};

// Sum of x[i] * k[i] in double, in four running parts.
double dot(const float* x, const double* k, int64_t n) {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a0 += x[i] * k[i];
        a1 += x[i + 1] * k[i + 1];
        a2 += x[i + 2] * k[i + 2];
        a3 += x[i + 3] * k[i + 3];
    }
    for (; i < n; ++i) a0 += x[i] * k[i];
    return (a0 + a1) + (a2 + a3);
}

// A sum near the float range's end can round past it: stored as the largest float instead of infinity.
float toFloat(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(x > kMax ? kMax : (x < -kMax ? -kMax : x));
}

bool isWholeRate(double r) { return r >= 1.0 && r <= 2147483647.0 && std::floor(r) == r; }

// The ten-second limit in samples at the rate.
std::size_t limitSamples(double sampleRate) { return static_cast<std::size_t>(std::floor(10.0 * sampleRate)); }

}

std::size_t keptInputSamples(double fromRate, double sampleRate) {
    if (!(fromRate > 0.0) || std::fabs(fromRate - sampleRate) <= 1e-6) return limitSamples(sampleRate) + 1;
    // Output samples 0 ... limit read the input up to limit / r + w, the kernel's half-width.
    const double r = sampleRate / fromRate;
    const double w = kernelFor(r).halfWidth;
    return static_cast<std::size_t>(std::floor(static_cast<double>(limitSamples(sampleRate)) / r + w)) + 1;
}

double besselI0(double x) { return besselI0FromQuarterSquare(x * x * 0.25); }

std::vector<float> resampleChannel(const std::vector<float>& samples, double fromRate, double toRate) {
    if (samples.empty() || fromRate == toRate) return samples;
    const double r = toRate / fromRate;
    const auto n = static_cast<int64_t>(samples.size());
    // n * T / F rather than n * r: a whole result stays whole.
    const auto outLength = static_cast<int64_t>(std::ceil(static_cast<double>(n) * toRate / fromRate));
    const Kernel kernel = kernelFor(r);
    const double w = kernel.halfWidth;
    std::vector<float> out(static_cast<std::size_t>(std::max<int64_t>(outLength, 0)));

    // Whole-number rates repeat their fractional positions every `up` outputs: the kernel is tabled once per phase.
    if (isWholeRate(fromRate) && isWholeRate(toRate)) {
        const auto from = static_cast<int64_t>(fromRate), to = static_cast<int64_t>(toRate);
        const int64_t g = std::gcd(from, to);
        const int64_t up = to / g, down = from / g;
        const auto span = static_cast<int64_t>(std::floor(2.0 * w)) + 2;
        if (up <= 4096 && up * span <= (int64_t{1} << 22)) {
            std::vector<double> table(static_cast<std::size_t>(up * span));
            std::vector<int64_t> first(static_cast<std::size_t>(up)), count(static_cast<std::size_t>(up));
            for (int64_t phase = 0; phase < up; ++phase) {
                const double frac = static_cast<double>(phase) / static_cast<double>(up);
                const auto lo = static_cast<int64_t>(std::ceil(frac - w));
                const auto hi = static_cast<int64_t>(std::floor(frac + w));
                first[phase] = lo;
                count[phase] = std::min(hi - lo + 1, span);
                for (int64_t d = 0; d < count[phase]; ++d)
                    table[static_cast<std::size_t>(phase * span + d)] = kernel(frac - static_cast<double>(lo + d));
            }
            for (int64_t i = 0; i < outLength; ++i) {
                const int64_t pos = i * down;
                const int64_t base = pos / up, phase = pos % up;
                const int64_t j0 = base + first[phase];
                const int64_t dBegin = std::max<int64_t>(0, -j0);
                const int64_t dEnd = std::min<int64_t>(count[phase], n - j0);
                const double* k = table.data() + phase * span;
                out[static_cast<std::size_t>(i)] =
                    toFloat(dEnd > dBegin ? dot(samples.data() + j0 + dBegin, k + dBegin, dEnd - dBegin) : 0.0);
            }
            return out;
        }
    }

    // Any other ratio: the kernel tabled at fine phases and interpolated, so no tap evaluates the Bessel series.
    const InterpolatedKernel table(kernel);
    for (int64_t i = 0; i < outLength; ++i) {
        const double t = static_cast<double>(i) / r;
        const int64_t lo = std::max<int64_t>(static_cast<int64_t>(std::ceil(t - w)), 0);
        const int64_t hi = std::min<int64_t>(static_cast<int64_t>(std::floor(t + w)), n - 1);
        if (lo > hi) continue;
        const auto base = static_cast<int64_t>(std::floor(t));
        out[static_cast<std::size_t>(i)] =
            toFloat(table.sum(samples.data() + lo, t - static_cast<double>(base), lo - base, hi - base));
    }
    return out;
}

bool prepareImpulse(ImpulseResponse& response, double sampleRate) {
    auto& chans = response.channels;
    if (chans.empty() || chans[0].empty()) return false;
    // Cut before resampling: time and memory follow the ten seconds kept, not the length given.
    const std::size_t kept = keptInputSamples(response.sampleRate, sampleRate);
    for (auto& c : chans)
        if (c.size() > kept) c.resize(kept);
    if (std::fabs(response.sampleRate - sampleRate) > 1e-6) {
        for (auto& c : chans) c = resampleChannel(c, response.sampleRate, sampleRate);
    }
    response.sampleRate = sampleRate;

    double peak = 0.0;
    for (const auto& c : chans)
        for (float s : c) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    if (peak == 0.0) return false;

    const double threshold = peak * 1e-5;
    std::size_t end = 0;
    for (const auto& c : chans) {
        for (std::size_t i = c.size(); i > end; --i)
            if (std::fabs(static_cast<double>(c[i - 1])) > threshold) {
                end = i;
                break;
            }
    }
    end = std::min(end, chans[0].size());

    const std::size_t limit = limitSamples(sampleRate);
    const std::size_t n = std::min(limit, end);
    for (auto& c : chans) c.resize(n, 0.0f);

    if (limit < end) {
        const std::size_t m = std::min(static_cast<std::size_t>(std::floor(0.05 * sampleRate)), n);
        for (auto& c : chans)
            for (std::size_t i = 1; i <= m; ++i) {
                const double g = (std::cos(static_cast<double>(i) * kPi / static_cast<double>(m)) + 1.0) * 0.5;
                float& s = c[n - m + i - 1];
                s = static_cast<float>(s * g);
            }
    }

    double energy = 0.0;
    for (const auto& c : chans)
        for (float s : c) energy += static_cast<double>(s) * s;
    energy = chans.size() == 4 ? energy * 0.5 : energy / static_cast<double>(chans.size());
    const double gain = std::sqrt(2.5 / std::max(energy, 1e-20));
    for (auto& c : chans)
        for (float& s : c) s = static_cast<float>(s * gain);
    return true;
}

bool loadImpulse(const ImpulseSelection& selection, double sampleRate, ImpulseResponse& response, ImpulseStatus& status) {
    status = ImpulseStatus{};
    if (selection.kind == kImpulseKindBuiltin) {
        const auto index = static_cast<uint32_t>(selection.builtinIndex);
        ImpulseResponse built = synthesizeBuiltinImpulse(index <= 6 ? static_cast<int32_t>(index) : 6, sampleRate);
        status.status = kImpulseStatusLoaded;
        status.name = built.name;
        status.seconds = static_cast<double>(built.channels[0].size()) / sampleRate;
        status.channels = static_cast<int32_t>(built.channels.size());
        status.fileRate = sampleRate;
        response = std::move(built);
        return true;
    }
    if (selection.kind != kImpulseKindFile || selection.path.empty()) return false;

    const std::string& path = selection.path;
    const std::string leaf = PellionVB::fileNamePart(path);
    status.name = leaf.empty() ? path : leaf;

    if (hasControlBytes(path)) {
        status.status = kImpulseStatusError;
        status.error = "the file could not be opened";
        return false;
    }
    if (!PellionVB::pathStatusReadable(path)) {
        status.status = kImpulseStatusError;
        status.error = "the file is missing (moved or deleted?)";
        return false;
    }
    WavData wav = readWavFile(path, [sampleRate](uint32_t rate) { return keptInputSamples(rate, sampleRate); });
    if (!wav.ok) {
        status.status = kImpulseStatusError;
        status.error = wav.error;
        return false;
    }
    status.fileRate = wav.response.sampleRate;
    status.channels = static_cast<int32_t>(wav.response.channels.size());
    if (!prepareImpulse(wav.response, sampleRate)) {
        status.status = kImpulseStatusError;
        status.error = "the file holds only silence";
        return false;
    }
    wav.response.name = status.name;
    status.status = kImpulseStatusLoaded;
    status.seconds = static_cast<double>(wav.response.channels[0].size()) / sampleRate;
    response = std::move(wav.response);
    return true;
}

}
