/*
 * Builds test signals, writes them as WAV files through libsndfile, and measures the signals that
 * come back. Both WAV writers go through writeFrames, which asks a fill callback for one
 * fixed-size block of interleaved frames at a time and converts each block to 16-bit when asked,
 * so writeWav and writeTone differ only in how they fill a block. The level measures clip their
 * [from, to) range with span. spectrum takes a Hann-windowed real FFT with FFTW; peakFrequency and
 * binDb read its bins, while amplitudeAt correlates at one exact frequency. encodeTone runs ffmpeg
 * and firstBytes copies a file's head, making encoded and truncated inputs.
 */
#include "support/Signals.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fftw3.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>

namespace testsupport {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A periodic Hann window that divides by n, not n - 1: for n = 4 the weights are 0, 0.5, 1, 0.5.
double hann(size_t i, size_t n) { return 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(n)); }

// Writes `frames` frames made block by block by `fill` (interleaved, the
// block's first frame given), so that long files need no buffer of their size.
bool writeFrames(const QString& path, int channels, int rate, SampleFormat format, int64_t frames,
                 const std::function<void(float* interleaved, int64_t first, int64_t count)>& fill) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    if (!file) {
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << sf_strerror(nullptr);
        return false;
    }
    // The buffer holds one block of interleaved frames, kBlock × channels floats, whatever the
    // file's length.
    constexpr int64_t kBlock = 8192;
    std::vector<float> block(size_t(kBlock * channels));
    // The conversion buffer is only allocated for 16-bit output.
    std::vector<short> shorts(format == SampleFormat::Pcm16 ? block.size() : 0);
    bool ok = true;
    // Stops at the first short write but still falls through to sf_close, so the handle is
    // released either way.
    for (int64_t done = 0; ok && done < frames;) {
        const int64_t n = std::min(kBlock, frames - done);
        fill(block.data(), done, n);
        if (format == SampleFormat::Pcm16) {
            // Scales to the 16-bit range with rounding and clipping: 0.5 gives 16384 (16383.5
            // rounded away from zero), and 1.2 gives 39320, clipped to 32767.
            for (size_t i = 0; i < size_t(n * channels); ++i)
                shorts[i] = short(std::clamp<long>(std::lround(double(block[i]) * 32767), -32768, 32767));
            ok = sf_writef_short(file, shorts.data(), n) == n;
        } else {
            ok = sf_writef_float(file, block.data(), n) == n;
        }
        done += n;
    }
    // Closes first so a failed close also counts; ok keeps any earlier short write.
    ok = sf_close(file) == 0 && ok;
    if (!ok) ADD_FAILURE() << "short write to " << path.toStdString();
    return ok;
}

// The planner is shared with the engine, which may plan on a render thread
// while a test measures on its own: FFTW serialises its planners once asked.
void makePlannerThreadSafe() {
    // Function-local once_flag: the FFTW call runs on the first spectrum only, whichever thread
    // gets there.
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

std::pair<size_t, size_t> span(const Signal& s, size_t from, size_t to) {
    // to = 0 or past the end means the end; from is clipped to to, so b - a never wraps: size 100,
    // from 150, to 0 gives {100, 100}, an empty range.
    if (!to || to > s.size()) to = s.size();
    return {std::min(from, to), to};
}

}  // namespace

Signal sine(double frequency, double rate, int64_t frames, double amplitude) {
    // Negative frame counts give an empty signal.
    Signal v(size_t(std::max<int64_t>(frames, 0)));
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(amplitude * std::sin(kTwoPi * frequency * double(i) / rate));
    return v;
}

bool writeWav(const QString& path, const std::vector<Signal>& channels, int rate, SampleFormat format) {
    if (channels.empty()) {
        ADD_FAILURE() << "no channels for " << path.toStdString();
        return false;
    }
    const int count = int(channels.size());
    // The first channel sets the frame count: shorter channels are padded with zeros and longer
    // ones are cut to it.
    return writeFrames(path, count, rate, format, int64_t(channels.front().size()),
                       [&](float* out, int64_t first, int64_t n) {
                           for (int64_t i = 0; i < n; ++i)
                               for (int c = 0; c < count; ++c) {
                                   const Signal& s = channels[size_t(c)];
                                   const size_t at = size_t(first + i);
                                   *out++ = at < s.size() ? s[at] : 0.0f;
                               }
                       });
}

QString writeTone(const QString& name, double seconds, double frequency, const ToneOptions& options) {
    const QString path = QDir(tempDir()).filePath(name);
    // Rounded to whole frames: 0.5 s at 44100 Hz gives 22050.
    const int64_t frames = std::llround(seconds * options.rate);
    const int channels = options.channels;
    const bool written = writeFrames(
        path, channels, options.rate, options.format, frames, [&](float* out, int64_t first, int64_t n) {
            for (int64_t i = 0; i < n; ++i) {
                const double t = double(first + i) / options.rate;
                // Any frequency not above 0, negative ones too, gives the constant amplitude.
                const float v = frequency > 0 ? float(options.amplitude * std::sin(kTwoPi * frequency * t))
                                              : float(options.amplitude);
                std::fill_n(out + i * channels, channels, v);
            }
        });
    // writeFrames has already noted the test failure; the caller only sees the empty path.
    return written ? path : QString();
}

double rms(const float* x, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(x[i]) * x[i];
    // An empty range reads 0 rather than dividing by zero.
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

double rms(const Signal& s, size_t from, size_t to) {
    const auto [a, b] = span(s, from, to);
    return rms(s.data() + a, b - a);
}

double peak(const float* x, size_t n) {
    float p = 0;
    for (size_t i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

double peak(const Signal& s, size_t from, size_t to) {
    const auto [a, b] = span(s, from, to);
    return peak(s.data() + a, b - a);
}

// The floor keeps log10 away from zero: silence reads -300 dB.
double dB(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-15)); }
double levelDb(const Signal& s, size_t from, size_t to) { return dB(rms(s, from, to)); }
double peakDb(const Signal& s, size_t from, size_t to) { return dB(peak(s, from, to)); }

std::vector<double> spectrum(const float* x, size_t n) {
    // For n = 0 or 1 the result is one zero bin, with no plan made.
    if (n < 2) return std::vector<double>(n / 2 + 1, 0.0);
    makePlannerThreadSafe();
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // The input is filled after planning, which FFTW_ESTIMATE allows since it does not touch the
    // arrays while planning.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE);
    double windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = hann(i, n);
        windowSum += w;
        in[i] = float(x[i] * w);
    }
    fftwf_execute(plan);
    std::vector<double> magnitude(n / 2 + 1);
    // A sine of amplitude A on bin k gives |X[k]| of about A × windowSum / 2, so doubling and
    // dividing by the window's sum reads A.
    for (size_t k = 0; k <= n / 2; ++k) magnitude[k] = 2 * std::hypot(out[k][0], out[k][1]) / windowSum;
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return magnitude;
}

std::vector<double> spectrum(const Signal& s, size_t from, size_t n) {
    Signal part(n, 0.0f);
    // Samples past the signal's end stay zero; a from past the end gives all zeros.
    if (from < s.size()) std::copy_n(s.begin() + std::ptrdiff_t(from), std::min(n, s.size() - from), part.begin());
    return spectrum(part.data(), n);
}

double peakFrequency(const std::vector<double>& spec, double rate) {
    if (spec.size() < 2) return 0;
    // Recovers the FFT length from the bin count: 513 bins give n = 1024.
    const size_t n = (spec.size() - 1) * 2;
    // The search starts at bin 1, so DC never wins.
    const size_t k = size_t(std::max_element(spec.begin() + 1, spec.end()) - spec.begin());
    double delta = 0;  // the vertex of the parabola through the peak and its neighbours
    // k is at least 1, so k - 1 exists; a peak in the last bin is not interpolated.
    if (k + 1 < spec.size()) {
        const double a = spec[k - 1], b = spec[k], c = spec[k + 1];
        const double d = a - 2 * b + c;
        // Neighbours 0.2, 1, 0.6 give d = -1.2 and delta = 0.5 × (-0.4) / -1.2 ≈ 0.167, a shift
        // toward the larger neighbour.
        if (d != 0) delta = 0.5 * (a - c) / d;
    }
    // With k = 10, delta 0.167, rate 48000 and n = 1024, this is 10.167 × 46.875 ≈ 476.6 Hz.
    return (double(k) + delta) * rate / double(n);
}

double peakFrequency(const float* x, size_t n, double rate) { return peakFrequency(spectrum(x, n), rate); }

double binDb(const std::vector<double>& spec, double frequency, double rate) {
    if (spec.empty()) return dB(0);
    const size_t n = (spec.size() - 1) * 2;
    // The nearest bin: 1000 Hz with n = 1024 at 48000 Hz is 21.33, so bin 21. Negative results
    // clamp to 0, and large ones to the last bin.
    const size_t k = std::min(size_t(std::max(0L, std::lround(frequency * double(n) / rate))), spec.size() - 1);
    double m = 0;
    // Taking the largest of the three bins catches a tone that falls between bins.
    for (size_t j = k ? k - 1 : 0; j <= std::min(k + 1, spec.size() - 1); ++j) m = std::max(m, spec[j]);
    return dB(m);
}

double amplitudeAt(const float* x, size_t n, double frequency, double rate) {
    double re = 0, im = 0, windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        // Correlates at the exact frequency instead of a bin, so an off-bin tone loses nothing to
        // the bin spacing; the window and scaling match spectrum's.
        const double w = hann(i, n), phase = kTwoPi * frequency * double(i) / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
        windowSum += w;
    }
    // For n = 0 or 1 the window sums to 0 (hann(0, 1) is 0), so this reads 0.
    return windowSum > 0 ? 2 * std::hypot(re, im) / windowSum : 0.0;
}

QString encodeTone(const QString& name, double seconds, const QStringList& codec) {
    const QString path = QDir(tempDir()).filePath(name);
    // ffmpeg's lavfi sine source; -y overwrites an old file and -v error keeps the log to errors.
    // The codec options go between the input and the output path.
    const QStringList args = QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                         QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)} +
                             codec + QStringList{path};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // A process that fails to start, runs past 60 s, crashes or exits non-zero gives an empty
    // path.
    const bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    return made ? path : QString();
}

QString firstBytes(const QString& path, qint64 bytes, const QString& name) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QString cut = QFileInfo(path).dir().filePath(name);
    QFile out(cut);
    // read returns at most `bytes`, so a shorter source is copied whole.
    if (!out.open(QIODevice::WriteOnly) || out.write(in.read(bytes)) < 0) return {};
    return cut;
}

}  // namespace testsupport
