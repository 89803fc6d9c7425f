// Live keys through the whole application, timed on the JACK server's own
// frame clock: a client of the test server plays keys into the sampler of a
// silent track and listens to the application's output. A second track of
// clicks at known times, heard on the right, tells which composition time
// was heard at which frame.

#include "app/TrackListFixture.h"

#include "midi/MIDIManager.h"
#include "midi/MidiNotes.h"
#include "support/InstalledPlugins.h"
#include "support/LiveProbe.h"

#include <QCheckBox>

#include <sndfile.h>

#include <cmath>

namespace {

constexpr int kRate = 48000;
// The player's render slice: what a live key is stamped within.
constexpr double kSlice = 256.0 / kRate;
// How soon a live key must be heard with no unit with latency in use.
constexpr double kHeardWithin = 0.030;
// The click track: a 2 ms burst every quarter second, from 0.25 s on.
constexpr double kClickEvery = 0.25;

QString clickFile(const QString& name, double seconds) {
    const QString path = QDir(testsupport::tempDir()).filePath(name);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    const auto frames = size_t(seconds * kRate);
    std::vector<float> data(frames * 2, 0.0f);
    const int burst = int(0.002 * kRate);
    for (double at = kClickEvery; at + 0.01 < seconds; at += kClickEvery)
        for (int i = 0; i < burst; ++i) {
            const auto k = size_t(std::lround(at * kRate)) + size_t(i);
            data[2 * k] = data[2 * k + 1] = float(0.5 * std::sin(2 * M_PI * 3000.0 * i / kRate));
        }
    sf_writef_float(f, data.data(), sf_count_t(frames));
    sf_close(f);
    return path;
}

class LiveNotesTest : public TrackListTest {
protected:
    static void SetUpTestSuite() { testsupport::useInstalledPlugins(); }
    void SetUp() override {
        TrackListTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        // What these tests measure is when the server hears a key, in its
        // frames; the sanitized build renders several times slower than any
        // user's, so its figures say nothing. The paths themselves run there
        // in the held-key and recording tests of the notes.
        GTEST_SKIP() << "timing of live keys is measured in the optimised build";
#endif
        c->ui.window->show();
        if (auto* search = c->preferences.preferencesSearchPluginsCheck) search->setChecked(true);
        track = append(testsupport::writeTone(QStringLiteral("silence.wav"), 12.0, 0.0,
                                              {.rate = kRate, .amplitude = 0.0}));
        clicks = append(clickFile(QStringLiteral("clicks.wav"), 12.0));
        waitForReadyItem();
        ASSERT_TRUE(player->output().name().startsWith(QStringLiteral("JACK: ")))
            << "the test JACK server should be there";
        probe = std::make_unique<testsupport::LiveProbe>();
        ASSERT_TRUE(probe->isOpen());
        // Only this test's keys play into the application: other tests may
        // play on the same server at the same time.
        c->midiNotes()->gate()->acceptsDevice = [name = QString::fromStdString(probe->keysName())](
                                                    const QString& d) { return d == name; };
        addSampler(track.get());
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& d : track->midiManager->connectedDevices())
                if (d.name == QString::fromStdString(probe->keysName())) return true;
            return false;
        }, 8000));
        if (QWidget* notes = c->trackList.notesPanel) notes->close();
        endEvent();
        // A connected device keeps the output awake: its ports are there to
        // listen to, under the name it has now. An output that slept before
        // (idle while the sampler was made) woke as a new client, and takes
        // another name when another program's client holds its old one: the
        // name it had at first may be another test's output by now.
        ASSERT_TRUE(testsupport::waitUntil([&] { return player->liveInput() && !player->output().isSuspended(); }));
        ASSERT_TRUE(probe->listenTo(player->output().name().mid(6).toStdString()));
        // The sampler's track heard on the left, the clicks on the right.
        balance(*track, -1);
        balance(*clicks, 1);
    }
    void TearDown() override {
        if (player->rate() != 0) c->playPauseToggle();
        probe.reset();
        TrackListTest::TearDown();
    }
    static void balance(MusicFilter& t, float value) {
        t.setValue(EffectInput::ChannelMix, value);
        t.updateAudioMixState();
        if (auto* k = t.getProcessorContext()) k->contextTrackChannelMix.store(value);
    }
    // Runs the event loop until the server's clock has gone `seconds` past `frame`.
    void waitFrames(int64_t frame, double seconds) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return probe->frameNow() - frame >= int64_t(seconds * probe->rate()); }));
    }
    // Sends a key and waits until it has gone out.
    int64_t send(uint8_t status, uint8_t note) {
        probe->send(status, note, status == 0x90 ? 110 : 0);
        EXPECT_TRUE(testsupport::waitUntil([&] { return probe->sent(); }));
        return probe->sentFrame();
    }
    // Frames from a note-on to its onset on the left; -1 when none came.
    int64_t keyToSound(uint8_t note) {
        const int64_t sent = send(0x90, note);
        if (!testsupport::waitUntil([&] { return probe->onsetFrame() >= 0; }, 3000)) return -1;
        return probe->onsetFrame() - sent;
    }
    void release(uint8_t note) {
        send(0x80, note);
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return probe->frameNow() - probe->lastSoundFrame() > int64_t(0.2 * probe->rate());
        }));
    }
    // The composition time heard at `frame`, from the clicks heard since the
    // player started at 0, `clicksBefore` clicks ago.
    double heardAt(int64_t frame, int clicksBefore) const {
        for (int i = probe->clickCount() - 1; i >= clicksBefore; --i)
            if (probe->click(i) <= frame)
                return kClickEvery * (i - clicksBefore + 1) + double(frame - probe->click(i)) / probe->rate();
        return -1;
    }
    // The recorded notes: start and end in seconds of track time.
    std::vector<std::pair<double, double>> recordedNotes() const {
        std::vector<std::pair<double, double>> notes;
        for (const MidiNoteRecord& r : track->midiArray)
            if (r.midiCommandTime && r.midiCommandEndTime)
                notes.emplace_back(r.midiCommandTime->seconds(), r.midiCommandEndTime->seconds());
        return notes;
    }

    std::shared_ptr<MusicFilter> track, clicks;
    std::unique_ptr<testsupport::LiveProbe> probe;
};

}  // namespace

// A key from a connected device is heard within 30 ms, counted in server
// frames from its send to its onset: while playing, and while paused with
// the output kept awake for the device (the key starts the player).
TEST_F(LiveNotesTest, AKeyIsHeardWithin30Milliseconds) {
    struct Case {
        const char* name;
        bool paused;
        uint8_t note;
    };
    const Case cases[] = {
        {"playing", false, 60}, {"playing again", false, 64}, {"playing once more", false, 67},
        {"paused", true, 72},   {"paused again", true, 62},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.paused) {
            if (player->rate() != 0) c->playPauseToggle();
            // Longer than an idle output waits before it sleeps.
            testsupport::spin(1300);
            ASSERT_EQ(player->rate(), 0.0f);
            EXPECT_FALSE(player->output().isSuspended()) << "the output sleeps while a device is connected";
        } else if (player->rate() == 0) {
            c->playPauseToggle();
            testsupport::spin(300);
        }
        const int64_t frames = keyToSound(k.note);
        ASSERT_GE(frames, 0) << "the key was not heard";
        EXPECT_LE(double(frames) / probe->rate(), kHeardWithin) << frames << " frames";
        if (k.paused) EXPECT_NE(player->rate(), 0.0f) << "the key starts the player";
        release(k.note);
    }
}

// Recorded keys are kept where the user heard them: a key pressed while
// playing at the composition time heard at its send, within a slice; a key
// that starts the paused player at the place the player stood. Each lasts as
// long as it was held.
TEST_F(LiveNotesTest, RecordedKeysAreKeptWhereTheyWereHeard) {
    bool sought = false;
    c->rulerSeek(0.0, [&](bool) { sought = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return sought; }));
    c->recordMIDIForFilter();
    ASSERT_TRUE(track->midiManager->recordNotes.load());

    // While playing from the start.
    const int clicksBefore = probe->clickCount();
    const int64_t skippedBefore = probe->skippedFrames();
    c->playPauseToggle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return probe->clickCount() >= clicksBefore + 3; }));
    const int64_t down = send(0x90, 60);
    waitFrames(down, 0.5);
    const int64_t up = send(0x80, 60);
    const double pressedAt = heardAt(down, clicksBefore);
    ASSERT_GT(pressedAt, 0);
    testsupport::spin(200);

    // Paused: the key starts the player where it stands.
    c->playPauseToggle();
    testsupport::spin(300);
    const double stoodAt = player->currentTime().seconds();
    const int64_t down2 = send(0x90, 64);
    waitFrames(down2, 0.5);
    const int64_t up2 = send(0x80, 64);
    testsupport::spin(200);
    c->playPauseToggle();
    c->recordMIDIForFilter();
    endEvent();

    // Cycles a loaded machine skipped went by unheard: the times are checked
    // to within them as well.
    const double within = kSlice + double(probe->skippedFrames() - skippedBefore) / probe->rate();
    const auto notes = recordedNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(notes[0].first, pressedAt, within) << "pressed while playing";
    EXPECT_NEAR(notes[0].second - notes[0].first, double(up - down) / probe->rate(), within);
    EXPECT_NEAR(notes[1].first, stoodAt, within) << "pressed while paused";
    EXPECT_NEAR(notes[1].second - notes[1].first, double(up2 - down2) / probe->rate(), within);
}

namespace {
using LiveInputTest = TrackListTest;
}  // namespace

// With no device connected, the notes panel alone keeps live input on: the
// output stays awake while paused and the read-ahead short; once the panel
// closes, the idle output sleeps again.
TEST_F(LiveInputTest, TheNotesPanelKeepsTheOutputAwake) {
    testsupport::useInstalledPlugins();
    c->midiNotes()->connectsToInputs = false;
    c->ui.window->show();
    if (auto* search = c->preferences.preferencesSearchPluginsCheck) search->setChecked(true);
    auto track = append(testsupport::writeTone(QStringLiteral("quiet.wav"), 3.0, 0.0, {.amplitude = 0.0}));
    waitForReadyItem();
    addSampler(track.get());
    ASSERT_FALSE(HasFatalFailure());
    QWidget* panel = c->trackList.notesPanel;
    ASSERT_TRUE(panel);
    ASSERT_TRUE(testsupport::waitUntil([&] { return panel->isVisible(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return player->liveInput(); }));
    testsupport::spin(1300);
    EXPECT_FALSE(player->output().isSuspended()) << "asleep with the notes panel open";
    panel->close();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !player->liveInput(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return player->output().isSuspended(); }, 4000))
        << "awake with nothing to play and no live input";
}
