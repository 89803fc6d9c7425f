/*
 * Tests that audio and movie files load as assets, list their tracks and metadata, and decode
 * through the on-disk decoded cache to the expected length and content. Fixture files are written
 * by ffmpeg into one temporary folder shared by every test in the process. Broken, cut and
 * mislabelled files must be refused with an error that names the file. Further tests check that
 * composition rendering is silent past the end of a cut file, that the async loaders complete on
 * the main thread, and how the cache is reused, rebuilt, bounded by size and tidied, including
 * under concurrent loads.
 */
#include "Fixtures.h"

#include "platform/core/PartialFiles.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AudioFileReader.h"
#include "platform/media/Composition.h"
#include "platform/media/DecodedCache.h"

#include "support/MediaFixtures.h"
#include "support/Signals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

using testsupport::amplitudeAt;
using testsupport::floatSamples;
using testsupport::tempDir;
using testsupport::waitUntil;

namespace {

// One temporary folder per process, made on the first call and returned on every later one, so
// fixtures converted by one test can be reused by the next.
QString fixtureDir() {
    static const QString dir = tempDir();
    return dir;
}

// Returns null when the file fails to load or has no audio track; otherwise the first audio
// track's decoded samples. Either step may fill error.
std::shared_ptr<DecodedSource> decodeFirstAudio(const QString& path, QString* error = nullptr) {
    auto asset = Asset::load(path, error);
    if (!asset) return nullptr;
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    if (audio.empty()) return nullptr;
    return audio.front()->loadDecodedSource({}, error);
}

// One format under test: the fixture file name, the ffmpeg options that produce it, the rate it
// must decode at, and whether it is compared sample for sample or by relative error.
struct FormatCase {
    const char* file;
    QStringList options;
    int decodedRate;
    bool lossless;
};

// gtest prints the parameter as its file name in failure messages, rather than as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.file; }

class FormatDecode : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDecode, DecodesBackWithExactLengthAndContent) {
    const FormatCase& c = GetParam();
    const QString source = fixtures::sourceWav(fixtureDir());
    ASSERT_FALSE(source.isEmpty());
    // The plain source is used as it is; every other case is converted from it with the case's
    // options.
    const QString path = QString::fromLatin1(c.file) == "source.wav"
                             ? source
                             : fixtures::convert(source, fixtureDir(), QString::fromLatin1(c.file), c.options);
    ASSERT_FALSE(path.isEmpty());

    QString error;
    auto asset = Asset::load(path, &error);
    ASSERT_TRUE(asset) << error.toStdString();
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Video).empty());
    const auto& track = audio.front();
    // The source lasts 1.5 s, so this is 66150 frames at 44100 Hz and 72000 at 48000 Hz.
    const int64_t expected = int64_t(1.5 * c.decodedRate);
    EXPECT_EQ(track->sampleRate(), c.decodedRate);
    EXPECT_EQ(track->channelCount(), 2);
    EXPECT_EQ(track->naturalTimeScale(), c.decodedRate);
    EXPECT_EQ(track->info().frameCount, expected);
    EXPECT_EQ(track->timeRange().duration, MediaTime(expected, c.decodedRate));
    // The asset's duration is checked at timescale 600, which is 900/600 whatever the track rate.
    EXPECT_EQ(asset->duration(), MediaTime::fromSeconds(1.5, 600));
    EXPECT_TRUE(asset->isPlayable());

    auto decoded = track->loadDecodedSource({}, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->frameCount(), expected);
    EXPECT_EQ(decoded->sampleRate(), c.decodedRate);
    ASSERT_EQ(decoded->channelCount(), 2);
    // A decode leaves a cache file behind, so its path is never empty.
    EXPECT_FALSE(decoded->cachePath().isEmpty());

    // Only cases at the source's own rate can be compared frame for frame; the 48000 Hz case is
    // checked by tone amplitude instead.
    if (c.decodedRate == 44100) {
        auto reference = decodeFirstAudio(source);
        ASSERT_TRUE(reference);
        ASSERT_EQ(reference->frameCount(), expected);
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float> a = floatSamples(*reference, ch);
            const std::vector<float> b = floatSamples(*decoded, ch);
            double diff = 0, energy = 0, worst = 0;
            for (int64_t i = 0; i < expected; ++i) {
                const double d = double(a[i]) - double(b[i]);
                diff += d * d;
                energy += double(a[i]) * a[i];
                worst = std::max(worst, std::abs(d));
            }
            if (c.lossless) {
                // Lossless decodes may differ from the reference by at most one 16-bit step.
                EXPECT_LE(worst, 1.0 / 32768) << "channel " << ch;
            } else {
                // Aligned to the sample: a shift by the encoder's priming would
                // leave most of the signal in the difference.
                EXPECT_LT(std::sqrt(diff / energy), 0.1) << "channel " << ch;
            }
        }
    } else {
        // Measures over the middle half of the decode: for 72000 frames, from frame 18000 over
        // 36000 frames, away from any edge effects at the start and end.
        const int64_t mid = expected / 4;
        // The source's left channel holds 440 Hz at 0.5 and its right 660 Hz at 0.25, within 0.05.
        EXPECT_NEAR(amplitudeAt(floatSamples(*decoded, 0).data() + mid, size_t(expected / 2), 440, c.decodedRate), 0.5, 0.05);
        EXPECT_NEAR(amplitudeAt(floatSamples(*decoded, 1).data() + mid, size_t(expected / 2), 660, c.decodedRate), 0.25, 0.05);
    }
}

// Each case runs the test above once; opus is expected at 48000 Hz, every other case at 44100 Hz.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatDecode,
    ::testing::Values(
        FormatCase{"source.wav", {}, 44100, true},
        FormatCase{"s24.wav", {"-c:a", "pcm_s24le"}, 44100, true},
        FormatCase{"float.wav", {"-c:a", "pcm_f32le"}, 44100, true},
        FormatCase{"tone.aiff", {}, 44100, true},
        FormatCase{"tone.caf", {}, 44100, true},
        FormatCase{"tone.flac", {}, 44100, true},
        FormatCase{"s24.flac", {"-sample_fmt", "s32"}, 44100, true},
        FormatCase{"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100, false},
        FormatCase{"tone.m4a", {"-c:a", "aac", "-b:a", "192k"}, 44100, false},
        FormatCase{"tone.mp4", {"-c:a", "aac", "-b:a", "192k"}, 44100, false},
        FormatCase{"tone.ogg", {"-c:a", "libvorbis", "-q:a", "6"}, 44100, false},
        FormatCase{"tone.opus", {"-c:a", "libopus", "-b:a", "128k"}, 48000, false}),
    [](const auto& info) {
        // Test names may not contain dots, so "tone.mp3" becomes "tone_mp3".
        QString n = QString::fromLatin1(info.param.file);
        return n.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    });

// A two-second movie must show one 320x240 video track at 25 frames per second and one audio
// track, and only the audio track may decode.
TEST(Asset, MovieListsAudioAndVideoTracks) {
    const QString path = fixtures::movie(fixtureDir(), QStringLiteral("clip.mov"), 2.0);
    ASSERT_FALSE(path.isEmpty());
    QString error;
    auto asset = Asset::load(path, &error);
    ASSERT_TRUE(asset) << error.toStdString();
    auto video = asset->tracksWithMediaType(MediaType::Video);
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0]->info().width, 320);
    EXPECT_EQ(video[0]->info().height, 240);
    EXPECT_NEAR(video[0]->info().nominalFrameRate, 25.0, 0.01);
    EXPECT_NEAR(video[0]->timeRange().duration.seconds(), 2.0, 0.05);
    // 2.0 s at 44100 Hz is 88200 frames.
    EXPECT_EQ(audio[0]->info().frameCount, 88200);
    // Looking a track up by its ID must give back the same track object.
    EXPECT_EQ(asset->trackWithTrackID(video[0]->trackID()), video[0]);
    EXPECT_NE(video[0]->formatDescription(), audio[0]->formatDescription());
    // Only audio tracks decode.
    EXPECT_FALSE(video[0]->loadDecodedSource({}, &error));
    auto decoded = audio[0]->loadDecodedSource({}, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->frameCount(), 88200);
}

// The length a Matroska file reports must match what it decodes to: 1.5 s at 44100 Hz is 66150
// frames.
TEST(Asset, MatroskaAudioDecodesToTheLengthItReports) {
    const QString source = fixtures::sourceWav(fixtureDir());
    const QString path = fixtures::convert(source, fixtureDir(), QStringLiteral("tone.mkv"),
                                           {QStringLiteral("-c:a"), QStringLiteral("flac")});
    ASSERT_FALSE(path.isEmpty());
    QString error;
    auto asset = Asset::load(path, &error);
    ASSERT_TRUE(asset) << error.toStdString();
    auto track = asset->tracksWithMediaType(MediaType::Audio).at(0);
    auto decoded = track->loadDecodedSource({}, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->frameCount(), 66150);
}

// Two files differing only in length share a format description; a change of sample rate makes
// them differ.
TEST(Asset, FormatDescriptionsCompareByFormat) {
    const QString a = fixtures::sourceWav(fixtureDir(), 1.0, 44100);
    const QString b = fixtures::sourceWav(fixtureDir(), 2.0, 44100);
    const QString c = fixtures::sourceWav(fixtureDir(), 1.0, 48000);
    auto ta = Asset::load(a)->tracks().at(0);
    auto tb = Asset::load(b)->tracks().at(0);
    auto tc = Asset::load(c)->tracks().at(0);
    EXPECT_EQ(ta->formatDescription(), tb->formatDescription());
    EXPECT_NE(ta->formatDescription(), tc->formatDescription());
    EXPECT_EQ(tc->formatDescription().sampleRate, 48000);
    EXPECT_EQ(ta->formatDescription().bitsPerSample, 16);
}

// The title holds non-ASCII letters so that text decoding of the ID3 tag is checked, and a picture
// is attached as cover art.
TEST(Asset, ReadsTitleArtistAndArtwork) {
    const QString source = fixtures::sourceWav(fixtureDir());
    const QString pic = fixtures::picture(fixtureDir());
    const QString path = fixtureDir() + QStringLiteral("/tagged.mp3");
    ASSERT_TRUE(fixtures::ffmpeg({"-i", source, "-i", pic, "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame",
                                  "-c:v", "copy", "-id3v2_version", "3", "-disposition:v", "attached_pic",
                                  "-metadata", QStringLiteral("title=Été à Zürich"), "-metadata",
                                  "artist=Someone", path}));
    QString error;
    auto asset = Asset::load(path, &error);
    ASSERT_TRUE(asset) << error.toStdString();
    // The picture is artwork, not a video track.
    EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Video).empty());
    auto titles = asset->metadataWithCommonKey(QStringLiteral("title"));
    ASSERT_EQ(titles.size(), 1u);
    // The title must come back letter for letter, not as its raw bytes.
    EXPECT_EQ(titles[0].value.toString(), QStringLiteral("Été à Zürich"));
    EXPECT_EQ(titles[0].keySpace, QStringLiteral("id3"));
    auto artists = asset->metadataWithCommonKey(QStringLiteral("artist"));
    ASSERT_FALSE(artists.empty());
    EXPECT_EQ(artists[0].value.toString(), QStringLiteral("Someone"));
    auto art = asset->metadataWithCommonKey(QStringLiteral("artwork"));
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art[0].dataType, QStringLiteral("image/jpeg"));
    QFile f(pic);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The artwork must be the picture file's bytes unchanged.
    EXPECT_EQ(art[0].value.toByteArray(), f.readAll());
    // "tracks" is a key the asset has loaded; an unknown key reports Unknown rather than failing.
    EXPECT_EQ(asset->statusOfValue(QStringLiteral("tracks")), AssetKeyStatus::Loaded);
    EXPECT_EQ(asset->statusOfValue(QStringLiteral("lyrics")), AssetKeyStatus::Unknown);
}

// Writes the bytes under the shared fixture folder, replacing any file of that name.
QString writeBytes(const QString& name, const QByteArray& bytes) {
    const QString path = fixtureDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Keeps the leading fraction of the file's bytes: 0.5 keeps the first half, with the byte count
// rounded down.
QString truncated(const QString& path, const QString& name, double fraction) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return writeBytes(name, f.readAll().left(int(f.size() * fraction)));
}

// A refused file must give no asset and an error that names it, by file name or full path.
void expectNoAsset(const QString& path, const char* what) {
    QString error;
    auto asset = Asset::load(path, &error);
    EXPECT_FALSE(asset) << what;
    EXPECT_FALSE(error.isEmpty()) << what;
    EXPECT_TRUE(error.contains(QFileInfo(path).fileName()) || error.contains(path)) << error.toStdString();
}

TEST(Asset, UnreadableFilesGiveAnErrorAndNoAsset) {
    const QString source = fixtures::sourceWav(fixtureDir());
    // 20000 bytes of noise from a fixed seed, so the file is the same on every run.
    QByteArray noise(20000, '\0');
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1664525u + 1013904223u;
        // The top byte of each step is used, since the low bits of this generator repeat quickly.
        b = char(x >> 24);
    }
    // A missing file, a folder and an empty file must all be refused like broken files.
    expectNoAsset(fixtureDir() + QStringLiteral("/missing.wav"), "missing");
    expectNoAsset(fixtureDir(), "folder");
    expectNoAsset(writeBytes(QStringLiteral("empty.wav"), {}), "empty");
    expectNoAsset(writeBytes(QStringLiteral("notes.txt"), "Shopping list\nmilk\neggs\n"), "text");
    expectNoAsset(writeBytes(QStringLiteral("text.wav"), "This is not a sound file at all.\n"), "text as wav");
    expectNoAsset(writeBytes(QStringLiteral("noise.mp3"), noise), "noise as mp3");
    expectNoAsset(writeBytes(QStringLiteral("noise.m4a"), noise), "noise as m4a");
    // Sixteen bytes: a RIFF header with the fmt chunk's name and nothing after it.
    expectNoAsset(writeBytes(QStringLiteral("header.wav"), QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)),
                  "wav header only");
    // Files cut off half-way whose container tells: each is refused as
    // truncated, in the same words.
    const QString aiff = fixtures::convert(source, fixtureDir(), QStringLiteral("whole.aiff"));
    // Two m4a layouts are cut: with the index written at the end, and with faststart moving it to
    // the front.
    const QString m4a = fixtures::convert(source, fixtureDir(), QStringLiteral("whole.m4a"),
                                          {QStringLiteral("-c:a"), QStringLiteral("aac")});
    const QString fast = fixtures::convert(source, fixtureDir(), QStringLiteral("fast.m4a"),
                                           {QStringLiteral("-c:a"), QStringLiteral("aac"),
                                            QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    const struct {
        const char* what;
        QString path;
    } cut[] = {
        {"truncated wav", truncated(source, QStringLiteral("cut.wav"), 0.5)},
        {"truncated aiff", truncated(aiff, QStringLiteral("cut.aiff"), 0.5)},
        {"truncated m4a (index at the end)", truncated(m4a, QStringLiteral("cut.m4a"), 0.5)},
        {"truncated m4a (index first)", truncated(fast, QStringLiteral("cutfast.m4a"), 0.5)},
    };
    // Every cut file must be refused with exactly the message truncatedFileError gives for its
    // path.
    for (const auto& k : cut) {
        SCOPED_TRACE(k.what);
        QString error;
        EXPECT_FALSE(Asset::load(k.path, &error));
        EXPECT_EQ(error, Asset::truncatedFileError(k.path));
    }
}

// A WAV header may claim any rate: one outside what audio files hold is
// refused with the rate named; the ends of the range are taken.
TEST(Asset, SampleRatesNoAudioFileHoldsAreRefused) {
    // 768000 and 1000 are the ends of the accepted range; 768001 and 999 lie just outside it.
    const struct {
        int rate;        // written into the header
        bool accepted;
    } cases[] = {{822000000, false}, {768001, false}, {999, false}, {1, false},
                 {768000, true}, {1000, true}, {44100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // A fresh mono 16-bit tone at 44100 Hz is written for every case, then patched.
        const QString path = testsupport::writeTone(QStringLiteral("rate.wav"), 0.2, 0, {.rate = 44100, .channels = 1});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        // The rate and the byte rate of the "fmt " chunk.
        const qsizetype fmt = bytes.indexOf("fmt ");
        // The chunk name must lie after the RIFF header, so its offset is above zero.
        ASSERT_GT(fmt, 0);
        // The block align field at offset 20 of the fmt chunk gives bytes per frame: 2 for mono
        // 16-bit.
        const int frameBytes = int(uint8_t(bytes[fmt + 20])) | int(uint8_t(bytes[fmt + 21])) << 8;
        // Writes v little-endian into four bytes, as WAV stores its fields.
        const auto put = [&](qsizetype at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xff);
        };
        // The sample rate sits at offset 12 of the fmt chunk.
        put(fmt + 12, uint32_t(c.rate));
        // The byte rate at offset 16 is kept consistent with the new rate, e.g. 1000 Hz times 2
        // bytes is 2000, so only the rate itself is out of range.
        put(fmt + 16, uint32_t(c.rate) * uint32_t(frameBytes));
        const QString patched = writeBytes(QStringLiteral("rate-%1.wav").arg(c.rate), bytes);
        QString error;
        const auto asset = Asset::load(patched, &error);
        if (c.accepted) {
            ASSERT_TRUE(asset) << error.toStdString();
            EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).front()->sampleRate(), c.rate);
        } else {
            EXPECT_FALSE(asset);
            // The error must name the rate, for example "sample rate of 999 Hz".
            EXPECT_TRUE(error.contains(QStringLiteral("sample rate of %1 Hz").arg(c.rate))) << error.toStdString();
        }
    }
}

// A decoded cache folder of the test's own while it lives: other test
// processes decode into the shared one at the same time, and their files in
// progress are not ours to judge.
struct PrivateDecodedCache {
    // Initialised before the constructor body runs, so it holds the shared folder before the
    // test's own is set.
    const QString shared = DecodedCache::folder();
    PrivateDecodedCache() { DecodedCache::setFolder(tempDir()); }
    // Puts the shared folder back even when an assertion ends the test early.
    ~PrivateDecodedCache() { DecodedCache::setFolder(shared); }
};

// A FLAC file cut off half-way decodes to what it holds; the asset made
// at that length says so, and nothing half-made is left in the cache.
TEST(Asset, TruncatedFlacDecodesWhatItHolds) {
    // The private cache is set up after conversion but before the cut file is loaded, so only this
    // decode writes into it.
    const QString source = fixtures::sourceWav(fixtureDir());
    const QString flac = fixtures::convert(source, fixtureDir(), QStringLiteral("whole.flac"));
    const QString cut = truncated(flac, QStringLiteral("cut.flac"), 0.5);
    const PrivateDecodedCache cache;
    QString error;
    auto asset = Asset::load(cut, &error);
    ASSERT_TRUE(asset) << error.toStdString();
    const auto track = asset->tracksWithMediaType(MediaType::Audio).at(0);
    auto decoded = track->loadDecodedSource({}, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    // Half a FLAC file decodes to some frames, but fewer than its header declares.
    EXPECT_GT(decoded->frameCount(), 0);
    EXPECT_LT(decoded->frameCount(), track->info().frameCount);

    // Builds a new asset whose track length is the decoded frame count, keeping the decoded
    // samples attached.
    const auto shorter = asset->withDecodedLength(track, decoded);
    ASSERT_NE(shorter, asset);
    const auto shortTrack = shorter->tracksWithMediaType(MediaType::Audio).at(0);
    EXPECT_EQ(shortTrack->info().frameCount, decoded->frameCount());
    EXPECT_EQ(shortTrack->timeRange().duration, MediaTime(decoded->frameCount(), int32_t(decoded->sampleRate())));
    EXPECT_EQ(shorter->duration(), shortTrack->timeRange().duration);
    EXPECT_EQ(shortTrack->decodedSource(), decoded);
    EXPECT_EQ(shortTrack->info().sourcePath, track->info().sourcePath);
    // The asset it was made from is left as it was; lengths that agree give it back.
    EXPECT_EQ(track->timeRange().duration.value, track->info().frameCount);
    // When the track already has the decoded length, the same asset is returned rather than a
    // copy.
    EXPECT_EQ(shorter->withDecodedLength(shortTrack, decoded), shorter);
    // Hidden files are listed too, since a temporary name may begin with a dot; none may be left
    // after the decode.
    for (const QString& f : QDir(DecodedCache::folder()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(partialfiles::isTemporaryName(f)) << f.toStdString();
}

// A FLAC file cut off half-way, rendered over the whole length its header
// declares, at its own speed and stretched: what decodes plays, and past
// its end there is silence, never the file's beginning again.
TEST(Asset, ACutFlacRenderedPastWhatDecodesIsSilentThere) {
    // Rising tones: 300 Hz in the first second, 100 Hz more in each after.
    const int rate = 44100;
    // Eight one-second tones, so the header declares 8 × 44100 = 352800 frames.
    constexpr int seconds = 8;
    testsupport::Signal rising;
    for (int k = 0; k < seconds; ++k) {
        const auto tone = testsupport::sine(300 + 100 * k, rate, rate, 0.5);
        rising.insert(rising.end(), tone.begin(), tone.end());
    }
    const QString wav = fixtureDir() + QStringLiteral("/rising.wav");
    ASSERT_TRUE(testsupport::writeWav(wav, {rising, rising}, rate, testsupport::SampleFormat::Pcm16));
    // Converted to FLAC and cut to half its bytes, so about four seconds still decode.
    const QString flac = fixtures::convert(wav, fixtureDir(), QStringLiteral("rising.flac"));
    const QString cut = truncated(flac, QStringLiteral("rising-cut.flac"), 0.5);
    const PrivateDecodedCache cache;

    QString error;
    auto asset = Asset::load(cut, &error);
    ASSERT_TRUE(asset) << error.toStdString();
    const auto track = asset->tracksWithMediaType(MediaType::Audio).at(0);
    ASSERT_EQ(track->info().frameCount, int64_t(seconds) * rate);
    auto decoded = track->loadDecodedSource({}, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    // At least one whole second must be missing, so the rendering below has a region past the
    // decode to check.
    ASSERT_LT(decoded->frameCount(), track->info().frameCount - rate);

    const struct {
        const char* name;
        double stretch;  // the rendered length over the source's
        double settle;   // seconds past the decoded end before silence is due
    } cases[] = {{"as it is", 1.0, 0.0}, {"at half speed", 2.0, 0.5}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto composition = std::make_shared<Composition>();
        CompositionTrack* c = composition->addMutableTrack(MediaType::Audio);
        // The whole declared range is inserted, including the part that does not decode.
        ASSERT_TRUE(c->insertTimeRange(track->timeRange(), track, MediaTime::zero()));
        if (k.stretch != 1.0)
            c->scaleTimeRange(track->timeRange(), MediaTime(int64_t(seconds * k.stretch * rate), rate));
        // Reads the composition back through a stereo mix at the source rate.
        auto reader = AssetReader::create(composition);
        ASSERT_TRUE(reader);
        auto out = std::make_shared<AssetReaderAudioMixOutput>(std::vector<int32_t>{c->trackID()},
                                                               AssetReaderAudioMixOutput::Settings{double(rate), 2});
        reader->addOutput(out);
        ASSERT_TRUE(reader->startReading()) << reader->errorString().toStdString();
        std::vector<float> left;
        while (auto b = out->copyNextSampleBuffer()) left.insert(left.end(), b->left.begin(), b->left.end());
        // The output covers the whole stretched range: 8 × 2 × 44100 = 705600 frames at half
        // speed.
        ASSERT_EQ(left.size(), size_t(seconds * k.stretch * rate));

        // The first tone is heard where it belongs...
        const size_t window = rate / 2;
        // A half-second window starting at 0.25 s, inside the first tone at either stretch.
        EXPECT_GT(testsupport::amplitudeAt(left.data() + window / 2, window, 300, rate), 0.2);
        // ...and past what decodes, nothing at all.
        const size_t end = size_t(double(decoded->frameCount()) * k.stretch + k.settle * rate);
        // The decoded end must fall inside the output, or nothing past it would be checked.
        ASSERT_LT(end, left.size());
        // Exactly zero: a repeat of the file's start or any other sound past the end would show a
        // nonzero peak.
        EXPECT_EQ(testsupport::peak(left.data() + end, left.size() - end), 0.0)
            << "past " << double(end) / rate << " s of " << double(left.size()) / rate << " s";
    }
}

// Completion must come through the event loop on the main thread, for success, for failure and for
// decoding with progress.
TEST(Asset, AsyncLoadCompletesOnTheMainThread) {
    const QString path = fixtures::sourceWav(fixtureDir());
    bool done = false, onMain = false;
    std::shared_ptr<Asset> loaded;
    // The callback runs on the main thread, so it can set the test's locals without locking.
    Asset::loadAsync(path, [&](std::shared_ptr<Asset> asset, const QString&) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        loaded = asset;
        done = true;
    });
    // The completion is queued, not run before loadAsync returns, even for a small file.
    EXPECT_FALSE(done);  // never completes inside the call
    // Waits up to 20 s for the callback; with a false result the test ends here.
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(loaded);

    bool failed = false, failedOnMain = false;
    QString failure;
    // A missing file must still complete, with a null asset and an error message.
    Asset::loadAsync(fixtureDir() + QStringLiteral("/nothing-here.wav"),
                     [&](std::shared_ptr<Asset> asset, const QString& error) {
                         failedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                         failed = !asset;
                         failure = error;
                     });
    ASSERT_TRUE(waitUntil([&] { return failed; }, 20000));
    EXPECT_TRUE(failedOnMain);
    EXPECT_FALSE(failure.isEmpty());

    // Decoding on a worker, progress and completion on the main thread.
    const QString other = fixtures::sourceWav(fixtureDir(), 3.0, 44100);
    // A three-second file, so its decode differs from the ones above.
    auto track = Asset::load(other)->tracks().at(0);
    bool decodedDone = false, decodedOnMain = false, progressOnMain = true;
    double lastProgress = 0;
    std::shared_ptr<DecodedSource> decoded;
    // Progress calls and the completion must all arrive on the main thread, and the last progress
    // value reported must be exactly 1.0.
    track->loadDecodedSourceAsync(
        [&](double f) {
            progressOnMain = progressOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            lastProgress = f;
        },
        [&](std::shared_ptr<DecodedSource> s, const QString&) {
            decodedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            decoded = s;
            decodedDone = true;
        });
    ASSERT_TRUE(waitUntil([&] { return decodedDone; }, 20000));
    EXPECT_TRUE(decodedOnMain);
    EXPECT_TRUE(progressOnMain);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->frameCount(), 3 * 44100);
    EXPECT_EQ(track->decodedSource(), decoded);
    // Progress must end at exactly 1.0, not a rounding short of it.
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
}

// A cache entry is reused while its source is unchanged and replaced once the source file is
// replaced.
TEST(DecodedCache, ReusedOnSecondOpenAndRebuiltWhenTheFileChanges) {
    const QString dir = tempDir();
    const QString path = dir + QStringLiteral("/changing.wav");
    ASSERT_TRUE(QFile::copy(fixtures::sourceWav(fixtureDir(), 1.0, 44100), path));
    QString error;
    auto first = decodeFirstAudio(path, &error);
    ASSERT_TRUE(first) << error.toStdString();
    const QString cachePath = first->cachePath();
    ASSERT_TRUE(QFile::exists(cachePath));
    const QFileInfo before(cachePath);
    // The cache file's modification time; if it stays the same, the second open did not rewrite
    // it.
    const auto inode = before.lastModified();

    // A second asset of the same file maps the same cache without decoding.
    QThread::msleep(20);
    // The third field is the frame estimate, here the one-second file's 44100 frames.
    DecodedCache::Request req{path, 0, 44100, true};
    // The cache entry can be opened without decoding again.
    auto cached = DecodedCache::openCached(req);
    ASSERT_TRUE(cached);
    auto second = decodeFirstAudio(path, &error);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cachePath(), cachePath);
    // The pause above means a rewrite would show a later time.
    EXPECT_EQ(QFileInfo(cachePath).lastModified(), inode);
    EXPECT_EQ(floatSamples(*first, 0), floatSamples(*second, 0));

    // The file changes: the cache is keyed anew and decoded again.
    QThread::msleep(20);
    // The pause keeps the new file's modification time apart from the old one's.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(fixtures::sourceWav(fixtureDir(), 2.0, 44100), path));
    auto third = decodeFirstAudio(path, &error);
    ASSERT_TRUE(third) << error.toStdString();
    // The replaced source gets a new cache path, and its two seconds decode to 88200 frames.
    EXPECT_NE(third->cachePath(), cachePath);
    EXPECT_EQ(third->frameCount(), 88200);
}

// A cache file cut in half must be refused by openCached, and a full load must decode again and
// write the whole file back.
TEST(DecodedCache, AHalfWrittenCacheFileIsNeverTaken) {
    const QString dir = tempDir();
    const QString path = dir + QStringLiteral("/half.wav");
    ASSERT_TRUE(QFile::copy(fixtures::sourceWav(fixtureDir(), 1.0, 44100), path));
    DecodedCache::Request req{path, 0, 44100, true};
    // The path where the cache entry for this request is kept.
    const QString cachePath = DecodedCache::cacheFilePath(req);
    // A cut copy of a real cache file stands where the cache would be.
    QString error;
    // A real cache file is made first so that the cut copy has genuine contents.
    auto whole = DecodedCache::load(req, {}, &error);
    ASSERT_TRUE(whole) << error.toStdString();
    QFile f(cachePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // Released before the file is removed, so nothing still holds the cache file open.
    whole.reset();
    QFile::remove(cachePath);
    {
        QFile cut(cachePath);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 2));
    }
    // The half-length file stands at the cache path but must not be opened.
    EXPECT_FALSE(DecodedCache::openCached(req));
    auto again = DecodedCache::load(req, {}, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->frameCount(), 44100);
    // The rebuilt file must be as long as the first whole one.
    EXPECT_EQ(QFileInfo(cachePath).size(), bytes.size());
}

TEST(DecodedCache, AShortEstimateGrowsTheFileAndKeepsEverySample) {
    const QString dir = tempDir();
    const QString path = dir + QStringLiteral("/long.wav");
    ASSERT_TRUE(QFile::copy(fixtures::sourceWav(fixtureDir(), 4.0, 44100), path));
    auto reference = decodeFirstAudio(fixtures::sourceWav(fixtureDir(), 4.0, 44100));
    ASSERT_TRUE(reference);
    // The estimate is far too short (as a bit-rate guess can be).
    DecodedCache::Request req{path, 0, 1000, false};
    // Every progress value reported during the decode is kept, to check the last one.
    std::vector<double> progress;
    QString error;
    // An estimate of 1000 frames against the 176400 the file holds: the cache file must grow, and
    // all four seconds must come back equal to the reference.
    auto decoded = DecodedCache::load(req, [&](double f) { progress.push_back(f); }, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    ASSERT_EQ(decoded->frameCount(), 4 * 44100);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(floatSamples(*decoded, c), floatSamples(*reference, c));
    ASSERT_FALSE(progress.empty());
    // Progress must still end at exactly 1.0 even though the estimate was wrong.
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST(DecodedCache, PeaksMatchTheSamples) {
    const QString path = fixtures::sourceWav(fixtureDir(), 3.0, 44100);
    QString error;
    auto decoded = decodeFirstAudio(path, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    auto peaks = decoded->peaks();
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->frameCount(), decoded->frameCount());
    // Level 0 blocks cover 256 frames: 132300 frames round up to 517 blocks; level 1 blocks cover
    // 65536 frames, so 3 blocks.
    EXPECT_EQ(peaks->blockCount(0), (3 * 44100 + 255) / 256);
    EXPECT_EQ(peaks->blockCount(1), (3 * 44100 + 65535) / 65536);
    for (int level = 0; level < WaveformPeaks::LevelCount; ++level) {
        const int64_t block = WaveformPeaks::blockSize(level);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float> s = floatSamples(*decoded, c);
            for (int64_t b = 0; b < peaks->blockCount(level); ++b) {
                float lo = 1e9f, hi = -1e9f;
                // The last block is partial, so the scan stops at the frame count.
                for (int64_t i = b * block; i < std::min((b + 1) * block, decoded->frameCount()); ++i) {
                    lo = std::min(lo, s[i]);
                    hi = std::max(hi, s[i]);
                }
                // Each block's stored min and max must equal the extremes of its samples exactly.
                ASSERT_EQ(peaks->blocks(level, c)[b].min, lo) << level << " " << c << " " << b;
                ASSERT_EQ(peaks->blocks(level, c)[b].max, hi) << level << " " << c << " " << b;
            }
        }
    }
    // The whole file: the tone's amplitudes.
    auto left = peaks->range(0, 0, decoded->frameCount());
    // The left channel's tone peaks at ±0.5 over the whole file.
    EXPECT_NEAR(left.max, 0.5, 0.001);
    EXPECT_NEAR(left.min, -0.5, 0.001);
    // The right channel, from frame 1000 to 100000, peaks at 0.25.
    auto right = peaks->range(1, 1000, 100000);
    EXPECT_NEAR(right.max, 0.25, 0.001);
    // Peaks computed from samples in memory agree with the stored ones.
    auto memory = DecodedSource::fromBuffers({floatSamples(*decoded, 0), floatSamples(*decoded, 1)}, 44100);
    // Peaks computed from in-memory buffers must match the stored level 0 peaks of channel 1 block
    // for block.
    auto computed = memory->peaks();
    for (int64_t b = 0; b < peaks->blockCount(0); ++b)
        ASSERT_EQ(computed->blocks(0, 1)[b].max, peaks->blocks(0, 1)[b].max);
}

// A cache folder and size limit of a test's own, put back at the end.
struct OwnCache {
    // The folder in use before the test, put back by the destructor.
    QString previous = DecodedCache::folder();
    QString folder = tempDir();
    // Sources go in a folder of their own, apart from the cache folder that is tidied.
    QString sourceFolder = tempDir();
    OwnCache() { DecodedCache::setFolder(folder); }
    // Restores the folder and sets the size limit back to 0, even when the test stops early.
    ~OwnCache() {
        DecodedCache::setFolder(previous);
        DecodedCache::setSizeLimit(0);
    }
    // Copies of one short source under names of their own: one entry each.
    QStringList sources(const QString& prefix, int count) const {
        // Each copy gets its own path and so its own cache entry; copies that fail to be made are
        // left out of the list.
        QStringList out;
        for (int i = 0; i < count; ++i) {
            const QString path = sourceFolder + QStringLiteral("/%1%2.wav").arg(prefix).arg(i);
            if (QFile::copy(fixtures::sourceWav(fixtureDir(), 0.5, 44100), path)) out << path;
        }
        return out;
    }
};

// Access times are set from a coarse clock: uses a little apart are ordered.
void laterUse() { QThread::msleep(30); }

// With room for three and a half entries, each new entry past the limit removes the least recently
// used one that is not open, never the one a live decoded source still holds.
TEST(DecodedCache, PastItsLimitTheLeastRecentlyUsedEntriesGoButNeverOneInUse) {
    OwnCache cache;
    // Five half-second copies of one source, each a cache entry of the same size.
    const QStringList files = cache.sources(QStringLiteral("lru"), 5);
    ASSERT_EQ(files.size(), 5);
    QString error;
    // The first entry stays open, as a track's samples would.
    auto held = decodeFirstAudio(files[0], &error);
    // Kept alive until the end of the first half, as a track would keep its samples.
    ASSERT_TRUE(held) << error.toStdString();
    // One entry's size, measured with only the first entry in the cache.
    const int64_t entry = DecodedCache::sizeOnDisk();
    ASSERT_GT(entry, 0);
    // Three and a half entries' room: a fourth entry puts the cache over the limit.
    DecodedCache::setSizeLimit(entry * 7 / 2);  // room for three and a half entries

    QStringList paths{held->cachePath()};
    for (int i = 1; i < 5; ++i) {
        laterUse();
        // Before entry 3 the order of use becomes 0, 2, 1; adding entry 3 removes entry 2, and
        // adding entry 4 then removes entry 1, as entry 0 is held.
        if (i == 3) {  // the second is used again: the third is now the least recent
            laterUse();
            ASSERT_TRUE(decodeFirstAudio(files[1]));
            laterUse();
        }
        auto decoded = decodeFirstAudio(files[i], &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        paths << decoded->cachePath();
    }
    // Each new entry past the limit took the least recently used one that
    // was not open: the third, then the second; the first, oldest of all,
    // is open and stays.
    const std::vector<bool> expected{true, false, false, true, true};
    // Entries 0, 3 and 4 remain: the held one and the two newest.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QFile::exists(paths[i]), expected[size_t(i)]) << "entry " << i;
    EXPECT_LE(DecodedCache::sizeOnDisk(), DecodedCache::sizeLimit());
    // The held entry must still read correctly after its neighbours were removed; all copies share
    // one source, so its samples equal the last one's.
    const std::vector<float> heldSamples = floatSamples(*held, 0), lastSamples = floatSamples(*decodeFirstAudio(files[4]), 0);
    ASSERT_GE(heldSamples.size(), 1000u);
    ASSERT_GE(lastSamples.size(), 1000u);
    EXPECT_TRUE(std::equal(heldSamples.begin(), heldSamples.begin() + 1000, lastSamples.begin()));

    // Once let go, the first goes like any other.
    held.reset();
    // With room for one and a half entries and nothing held, two of the three must go: entry 0,
    // oldest in use, and entry 3, leaving the newest.
    DecodedCache::setSizeLimit(entry * 3 / 2);
    const auto result = DecodedCache::tidy();
    EXPECT_EQ(result.removedEntries, 2);
    EXPECT_FALSE(QFile::exists(paths[0]));
    EXPECT_FALSE(QFile::exists(paths[3]));
    EXPECT_TRUE(QFile::exists(paths[4]));
}

// Tidying removes entries whose source is gone or changed, and stray files that are not live cache
// entries, but keeps a file this process is still writing.
TEST(DecodedCache, TidyingRemovesWhatCanNoLongerBeUsed) {
    OwnCache cache;
    const QStringList files = cache.sources(QStringLiteral("gone"), 3);
    ASSERT_EQ(files.size(), 3);
    QStringList paths;
    for (const QString& f : files) {
        auto decoded = decodeFirstAudio(f);
        ASSERT_TRUE(decoded);
        paths << decoded->cachePath();
    }
    // The second source is removed and the third rewritten; stray files lie
    // beside the entries.
    QFile::remove(files[1]);
    // The pause gives the rewritten source a modification time apart from its cache entry's.
    QThread::msleep(20);
    {
        QFile f(files[2]);
        // Appending 64 bytes changes the third source's size, so its entry no longer matches it.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(64, '\0'));
    }
    // A file to place in the cache folder, with whether tidying must leave it.
    struct Stray {
        const char* name;
        bool kept;
    };
    // 999999999 stands for a process that has ended, so its partial files may go.
    const Stray strays[] = {
        {".abandoned.part-999999999-0.pcm", false},  // its process has ended
        {"older.pcm.999999999.0.tmp", false},        // the same, of the older form
        {"orphan.peaks", false},                     // no samples beside it
        {"unreadable.pcm", false},                   // not a cache file
    };
    for (const auto& s : strays) {
        QFile f(cache.folder + QLatin1Char('/') + QLatin1String(s.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A temporary name made by this running process, which tidying must leave.
    const QString ours =
        QFileInfo(partialfiles::temporaryPathFor(cache.folder + QStringLiteral("/inprogress.pcm"))).fileName();
    QFile(cache.folder + QLatin1Char('/') + ours).open(QIODevice::WriteOnly);

    // Run directly, not only as a side effect of a new entry.
    DecodedCache::tidy();
    EXPECT_TRUE(QFile::exists(paths[0]));
    // The removed source's entry goes.
    EXPECT_FALSE(QFile::exists(paths[1]));
    // The rewritten source's entry goes too, as it no longer matches the file.
    EXPECT_FALSE(QFile::exists(paths[2]));
    for (const auto& s : strays)
        EXPECT_EQ(QFile::exists(cache.folder + QLatin1Char('/') + QLatin1String(s.name)), s.kept) << s.name;
    // Kept, since this process is still writing it.
    EXPECT_TRUE(QFile::exists(cache.folder + QLatin1Char('/') + ours));  // still being written
}

// Files of ten formats decoded at once, as a batch of imports does, while
// the cache is tidied without pause (every new entry tidies it): each load
// gives its samples and leaves a whole entry, in every round.
TEST(DecodedCache, ConcurrentLoadsNeverLoseAnEntryToTidying) {
    // A fixture file name and the ffmpeg options that produce it.
    struct Kind {
        const char* name;
        QStringList options;
    };
    const Kind kinds[] = {
        {"a.wav", {}},
        {"b.wav", {"-c:a", "pcm_f32le"}},
        {"c.aiff", {}},
        {"d.caf", {}},
        {"e.flac", {}},
        {"f.mp3", {"-c:a", "libmp3lame"}},
        {"g.m4a", {"-c:a", "aac"}},
        {"h.ogg", {"-c:a", "libvorbis"}},
        {"i.opus", {"-c:a", "libopus"}},
        {"j.wav", {"-c:a", "pcm_s24le"}},
    };
    // Sources live in the OwnCache's source folder, apart from the cache folder that is tidied.
    OwnCache cache;
    // One second at 44100 Hz, converted below into each of the ten formats.
    const QString source = fixtures::sourceWav(cache.sourceFolder, 1.0, 44100);
    QStringList files;
    for (const auto& k : kinds) {
        files << fixtures::convert(source, cache.sourceFolder, QString::fromLatin1(k.name), k.options);
        ASSERT_FALSE(files.back().isEmpty()) << k.name;
    }
    // Four rounds give the races between loading and tidying more chances to show.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // A fresh empty folder each round, so nothing is found already decoded.
        DecodedCache::setFolder(tempDir());  // every file decodes anew
        std::atomic<bool> loading{true};
        // Tidies in a loop, with no pause, until every load has finished.
        std::thread tidier([&] {
            while (loading) DecodedCache::tidy();
        });
        // Each thread writes only its own slot of these vectors, so they need no lock.
        std::vector<std::shared_ptr<DecodedSource>> decoded(size_t(files.size()));
        std::vector<QString> errors(size_t(files.size()));
        std::vector<std::thread> loads;
        for (int i = 0; i < files.size(); ++i)
            loads.emplace_back([&, i] { decoded[size_t(i)] = decodeFirstAudio(files[i], &errors[size_t(i)]); });
        // All loads finish before the tidier is stopped, so tidying runs throughout.
        for (auto& t : loads) t.join();
        // Stops the tidier loop once every load has returned.
        loading = false;
        tidier.join();
        // Each decode must have samples, peaks and a cache file still present after all the
        // tidying.
        for (int i = 0; i < files.size(); ++i) {
            const auto& d = decoded[size_t(i)];
            ASSERT_TRUE(d) << kinds[i].name << ": " << errors[size_t(i)].toStdString();
            EXPECT_GT(d->frameCount(), 0) << kinds[i].name;
            EXPECT_TRUE(d->peaks()) << kinds[i].name;
            EXPECT_TRUE(QFile::exists(d->cachePath())) << kinds[i].name;
            // The peaks file sits beside the samples file: the cache path with its last four
            // characters replaced by ".peaks".
            EXPECT_TRUE(QFile::exists(d->cachePath().chopped(4) + QStringLiteral(".peaks"))) << kinds[i].name;
        }
    }
}

// Reading in pieces must reproduce the whole file, end with an empty read, seek, and refuse a
// buffer whose channel count does not match.
TEST(AudioFileReader, ReadsInPiecesSeeksAndStopsAtTheEnd) {
    const QString path = fixtures::sourceWav(fixtureDir(), 1.0, 48000);
    QString error;
    auto reader = AudioFileReader::open(path, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_EQ(reader->sampleRate(), 48000);
    EXPECT_EQ(reader->channelCount(), 2);
    EXPECT_EQ(reader->length(), 48000);
    // The reference samples of each channel, taken from the reader's own source.
    const std::vector<float> whole[2] = {floatSamples(*reader->source(), 0), floatSamples(*reader->source(), 1)};

    // A buffer of up to 10000 frames: 48000 frames come back as four full reads and one of 8000.
    AudioPCMBuffer buffer(2, 10000, reader->sampleRate());
    int64_t at = 0;
    // Each piece must equal the reference bit for bit at its offset.
    while (reader->read(buffer)) {
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(buffer.channelData(c), whole[c].data() + at,
                                  size_t(buffer.frameLength()) * sizeof(float)), 0);
        at += buffer.frameLength();
    }
    // Every frame was read once, neither lost nor repeated.
    EXPECT_EQ(at, 48000);
    // The read that returns false leaves the buffer empty.
    EXPECT_EQ(buffer.frameLength(), 0);
    EXPECT_EQ(reader->framePosition(), 48000);

    // 1000 frames remain after frame 47000, less than the buffer holds.
    reader->seek(47000);
    ASSERT_TRUE(reader->read(buffer));
    // The read stops at the end, so only those 1000 frames come back.
    EXPECT_EQ(buffer.frameLength(), 1000);
    EXPECT_EQ(buffer.channelData(1)[0], whole[1][47000]);

    // A one-channel buffer against a stereo file: the read fails with an error.
    AudioPCMBuffer mono(1, 100, 48000);
    EXPECT_FALSE(reader->read(mono, -1, &error));
    EXPECT_FALSE(error.isEmpty());

    // Opening a missing file gives no reader.
    EXPECT_FALSE(AudioFileReader::open(fixtureDir() + QStringLiteral("/absent.wav"), &error));
}

}  // namespace
