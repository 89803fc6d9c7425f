// Opening a project folder. The whole of "projectData" is read and checked
// before the current composition is touched. Then three stages: the tracks
// are made from the project's copies of their sources (stage 1); once every
// track's media is in the composition, each track gets its edit list, place,
// speed, lane, curves, notes and selections back (stage 2); once a track's
// effect units exist, they take its saved values (stage 3; whichever of
// stage 2 and the units comes second applies them, once). A track whose
// media cannot be read, or whose file decodes to less than the project
// played from it (cut short since the save), is left out and named, and
// the others still load.
#include "app/Alerts.h"
#include "app/AudioController.h"
#include "library/ProjectLoading.h"
#include "library/StoredImages.h"

#include "engine/MusicFilter.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UndoManager.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetTrack.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaWorkers.h"
#include "views/AudioDrawingView.h"
#include "views/AudioView.h"
#include "views/EQSubview.h"
#include "views/ExportViews.h"
#include "views/FilePanels.h"
#include "views/FloatSlider.h"
#include "views/LineView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>

#include <algorithm>
#include <map>


namespace {

// Picks the name shown for a left-out track: the file name of the first segment's saved
// source-track name, else the stored file name of its original path, else "Track" with the 1-based
// index, so the record at index 2 with neither reads "Track 3".
QString trackNameOf(const project::ProjectTrackRecord& r, size_t index) {
    if (!r.filterTrackSegments.empty()) {
        const auto& s = r.filterTrackSegments.front();
        if (!s.filterNameOfSourceTrack.isEmpty()) return QFileInfo(s.filterNameOfSourceTrack).fileName();
        if (auto name = project::storedFileName(s.filterOriginalPath)) return *name;
    }
    return QStringLiteral("Track %1").arg(index + 1);
}

using project::imageFromData;

// The length of the track's own source when the project was saved, as far
// as the project tells it: the furthest its edit list reaches into that
// file, in seconds; 0 when no segment plays from it.
double savedSourceLength(const project::ProjectTrackRecord& r) {
    // A record with no segments has no source of its own, so the result is 0, which turns the
    // length check off.
    if (r.filterTrackSegments.empty()) return 0;
    // Only segments whose own path gives the same stored file name as the first segment's original
    // count; when that name cannot be had, none match and the result is 0.
    const auto own = project::storedFileName(r.filterTrackSegments.front().filterOriginalPath);
    double length = 0;
    // Each matching segment reaches to its source start plus its source duration; source ranges of
    // 2 + 3 and 10 + 1.5 seconds give 11.5.
    for (const auto& s : r.filterTrackSegments)
        if (own && !s.filterSegmentPath.isEmpty() && project::storedFileName(s.filterSegmentPath) == own)
            length = std::max(length, s.filterSourceTimeRange[0] + s.filterSourceTimeRange[1]);
    return length;
}

// How much less than the saved length a source may decode to and still be
// the file that was saved: the decoded cache pads a shortfall below this
// with silence, and the lengths are stored as seconds.
constexpr double kSourceLengthTolerance = 0.1;

// A saved waveform in the form the lanes draw: its coverage only, as the
// pictures the import and the edits make. A coverage picture may come back
// as shades of grey, whose levels are the coverage.
QImage savedWaveform(const QByteArray& bytes) {
    // A null image or one already in Alpha8 goes back unchanged; a picture with alpha keeps only
    // its alpha as coverage.
    const QImage image = imageFromData(bytes);
    if (image.isNull() || image.format() == QImage::Format_Alpha8) return image;
    if (image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_Alpha8);
    // A colour picture without alpha carries no coverage and comes back null, so the track gets no
    // saved waveform.
    if (!image.isGrayscale()) return QImage();
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage coverage(grey.size(), QImage::Format_Alpha8);
    // Grayscale8 and Alpha8 both hold one byte per pixel, so each row's grey levels are copied
    // byte for byte as coverage; it goes row by row because each image pads its own rows.
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), coverage.scanLine(y));
    return coverage;
}

}  // namespace

// Runs on a media worker. It reads "projectData" from the folder and decodes it. It fails with a
// message in error when the file cannot be opened, does not decode or lists no records. Otherwise
// the first record's icon and artwork and one waveform per record are decoded here.
ProjectRead readProject(const QString& folder) {
    ProjectRead out;
    QFile file(QDir(folder).filePath(QString::fromLatin1(project::kProjectDataName)));
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("The folder holds no readable project data.");
        return out;
    }
    QString why;
    auto document = project::decodeProject(file.readAll(), &why);
    if (!document) {
        out.error = why;
        return out;
    }
    if (document->empty()) {
        out.error = QStringLiteral("The project holds no tracks.");
        return out;
    }
    // The pictures the load shows, decoded here rather than on the main thread.
    out.icon = imageFromData(document->front().projectIconImage).scaled(100, 100, Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation);
    // Artwork comes only from the first record's metadata, when it has any.
    if (document->front().projectMetadataDictionary)
        out.artwork = imageFromData(document->front().projectMetadataDictionary->projectMetadataArtwork);
    // Waveforms stay index-aligned with the records, with a null image where a record has none, so
    // stage 2 takes the one at a record's own index.
    out.waveforms.reserve(document->size());
    for (const auto& record : *document) out.waveforms.push_back(savedWaveform(record.filterInfo.filterInfoWaveData));
    out.document = std::move(document);
    return out;
}

// Pauses playback, then asks for a project folder in a panel that deletes itself once closed; the
// load starts only from the panel's finished signal.
void AudioController::loadProjectFrom() {
    if (audioPlayer && audioPlayer->rate() != 0) audioPlayer->pause();
    // A project folder is one item: it is chosen, never browsed.
    auto* panel = new PackagePanel(ui.window, QString::fromLatin1(project::kProjectExtension), QFileDialog::AcceptOpen);
    panel->setWindowTitle(QStringLiteral("Select a Project"));
    showPanelMessage(*panel, QStringLiteral("Select the project you want to open."));
    panel->setOption(QFileDialog::ReadOnly, true);  // no new folders
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Load Project"));
    panel->setNameFilter(QStringLiteral("Projects (*.%1)").arg(project::kProjectExtension));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The panel can outlive the controller, so the handler checks this guard before touching it.
    QPointer<AudioController> self(this);
    connect(panel, &QFileDialog::finished, this, [self, panel](int result) {
        const QList<QUrl> urls = panel->selectedUrls();
        // A cancelled panel, an empty choice or a controller that has gone ends here without a
        // load.
        if (!self || result != QDialog::Accepted || urls.isEmpty()) return;
        const QUrl url = urls.front();
        // The load is put on the main queue rather than run inside the finished handler, so it
        // starts after the panel's own signal has returned.
        MainQueue::async([self, url] {
            if (self) self->loadTrackToCompositionForProject(url);
        });
    });
    panel->open();
}

// Starts a load. It returns quietly while another load, an export or a save runs, and it refuses
// with an alert a folder without the project extension. Otherwise it shows the sheet and reads the
// project on a worker.
void AudioController::loadTrackToCompositionForProject(const QUrl& url) {
    const QString folder = QFileInfo(url.toLocalFile()).absoluteFilePath();
    // A load counts as running until its finished flag is set, by a refused read, a declined
    // question or the end of the sheet.
    if ((projectLoading && !projectLoading->finished) || exporting.exportIsRunning || projectSaveIsRunning()) return;
    // The extension is compared without regard to case, so a name ending in it in capitals passes
    // too.
    if (QFileInfo(folder).suffix().compare(QLatin1String(project::kProjectExtension), Qt::CaseInsensitive) != 0)
        return refuseProject(folder, QStringLiteral("Only a project folder, whose name ends in “.%1”, can be opened.")
                                         .arg(project::kProjectExtension));
    // "projectData" is read, checked and its pictures decoded on a worker,
    // under the sheet; the composition is touched only once all of it reads.
    auto loading = std::make_shared<ProjectLoading>();
    loading->url = QUrl::fromLocalFile(folder);
    loading->folder = folder;
    // Set while the worker reads: it makes stage 1 and the stage-2 gate do nothing until
    // openReadProject takes the result.
    loading->reading = true;
    // Replacing projectLoading makes any earlier load's callbacks stale, since each compares its
    // own pointer with this one.
    projectLoading = loading;
    ExportSheet* sheet = progressSheet();
    setSheetTexts(QStringLiteral("Loading Project..."), QFileInfo(folder).completeBaseName());
    if (sheet->sheetButton) sheet->sheetButton->hide();
    beginProgressSheet({});
    QPointer<AudioController> self(this);
    // The read runs off the main thread; its result goes back through the main queue in a shared
    // pointer, from which the queued call moves it out.
    mediaworkers::start(mediaworkers::Work::Load, [self, folder, loading] {
        auto read = std::make_shared<ProjectRead>(readProject(folder));
        MainQueue::async([self, loading, read] {
            // Dropped when the controller has gone or a newer load has taken projectLoading.
            if (self && self->projectLoading == loading) self->openReadProject(loading, std::move(*read));
        });
    });
}

// Logs the reason and shows it in a modal alert named after the folder's base name; the
// composition is not touched.
void AudioController::refuseProject(const QString& folder, const QString& why) {
    qWarning("Could not open the project \"%s\": %s", qUtf8Printable(folder), qUtf8Printable(why));
    runModalAlert(ui.window, AlertRequest{QStringLiteral("The project “%1” could not be opened.")
                                              .arg(QFileInfo(folder).completeBaseName()),
                                          why, {QStringLiteral("OK")}});
}

// Takes the worker's read on the main thread. A failed read is refused and unsaved work is asked
// about. Only then is the current composition closed and the loading state filled for stage 1.
void AudioController::openReadProject(const std::shared_ptr<ProjectLoading>& loading, ProjectRead read) {
    loading->reading = false;
    const QString folder = loading->folder;
    // Refused or declined: the composition stays as it was.
    auto stop = [&] {
        loading->finished = true;
        closeSheet();
        if (ExportSheet* sheet = progressSheet(); sheet->sheetButton) sheet->sheetButton->show();
    };
    if (!read.document) {
        stop();
        return refuseProject(folder, read.error);
    }
    auto& document = read.document;

    // Work that has not been saved is not thrown away without asking.
    if (trackCount() > 0 && isDocumentEdited()) {
        closeSheet();
        const int answer = runModalAlert(
            ui.window, AlertRequest{QStringLiteral("Do you want to close the current project?"),
                                    QStringLiteral("Its changes have not been saved."),
                                    {QStringLiteral("Ok"), QStringLiteral("Cancel")}});
        if (answer != 0) return stop();
    }
    // From here the old composition is gone: nothing after this point brings it back.
    closeCompositionFrom(false);
    // A composition that was never a project leaves its undo behind too.
    if (UndoManager* undo = undoManager()) undo->removeAllActions();

    // The records, waveforms and artwork move into the shared loading state that every later stage
    // reads.
    loading->document = std::move(*document);
    loading->waveforms = std::move(read.waveforms);
    loading->artwork = std::move(read.artwork);
    // These stay set through stage 1 and are cleared once the tracks are restored, or when no
    // track could be made.
    library.doNotUpdatePlayerSettings = true;
    library.doNotUpdateNeedsDisplay = true;
    // Every record counts until it is a track in the composition or left out.
    library.trackCounter = loading->document.size();
    // Tells the tap counting how many records to expect; each left-out record counts one off.
    beginLoadingTapsFromProject(loading->document.size());
    // The first track takes the project's length from the fields.
    showCompositionDurationInFields(loading->document.front().filterInfo.filterInfoCompositionDuration);

    ExportSheet* sheet = progressSheet();
    setSheetTexts(QStringLiteral("Loading Project..."), QFileInfo(folder).completeBaseName());
    if (sheet->sheetButton) sheet->sheetButton->hide();
    const QImage icon = read.icon;
    if (!icon.isNull()) {
        auto* view = new DrawImageView(sheet);
        view->setObjectName(QStringLiteral("projectIconImageView"));
        // Scaled once, by the read, rather than from the full picture at every paint.
        view->setImage(icon);
        view->setFixedSize(50, 50);
        // Centred in a row of its own below the texts.
        if (auto* grid = qobject_cast<QGridLayout*>(sheet->layout())) grid->addWidget(view, 2, 0, 1, 2, Qt::AlignHCenter);
        view->show();
        loading->projectIconImageView = view;
    }
    QPointer<AudioController> self(this);
    std::weak_ptr<ProjectLoading> weak = loading;
    // When the sheet ends, the icon view is removed, the button shown again and
    // finishProjectLoading reports any tracks left out. The loading state is held weakly so this
    // callback does not keep it alive.
    beginProgressSheet([self, weak] {
        auto l = weak.lock();
        if (l && l->projectIconImageView) l->projectIconImageView->deleteLater();
        if (self && self->progressSheet()->sheetButton) self->progressSheet()->sheetButton->show();
        if (self) self->finishProjectLoading();
    });
    // Stage 1 starts on a later turn of the main queue, after the sheet is up.
    MainQueue::async([self] {
        if (self) self->processLoadingProjectFromUnarchivedArray();
    });
}

// Stage 1 handles one record per call. Each call claims the next record, loads its file
// asynchronously and, once that record is made or left out, queues the next call. Records are
// therefore handled in order and one at a time.
void AudioController::processLoadingProjectFromUnarchivedArray() {
    auto loading = projectLoading;
    // A call does nothing while reading, with an empty document, or once restoring (stage 2) has
    // begun.
    if (!loading || loading->reading || loading->document.empty() || loading->restoring) return;
    // Past the last record with no track made, no stage 2 will follow, so the load is ended here;
    // otherwise the end comes through projectTracksCountedDown.
    if (loading->nextRecord >= loading->document.size()) {
        if (loading->created.empty()) {
            library.doNotUpdatePlayerSettings = false;
            library.doNotUpdateNeedsDisplay = false;
            endLoadingTapsFromProject();
            closeSheet();
        }
        return;
    }
    // The index is claimed before any asynchronous work, so the next call moves on to the next
    // record.
    const size_t index = loading->nextRecord++;
    const project::ProjectTrackRecord& record = loading->document[index];
    QPointer<AudioController> self(this);
    // Queued rather than called directly, so each record starts on a fresh turn of the main queue
    // and the stack does not grow with the record count.
    auto next = [self] {
        MainQueue::async([self] {
            if (self) self->processLoadingProjectFromUnarchivedArray();
        });
    };
    // Names the record in the left-out list and counts it off the track counter and the taps. It
    // then lets projectTracksCountedDown check for the end of stage 1 and goes on with the next
    // record.
    auto leaveOut = [this, loading, index, next](const QString& why) {
        loading->leftOut << QStringLiteral("“%1”: %2").arg(trackNameOf(loading->document[index], index), why);
        if (library.trackCounter > 0) --library.trackCounter;
        countOffProjectTap();
        projectTracksCountedDown();
        next();
    };

    // Every record with metadata writes it to the popover, so the last such record wins; record 0
    // uses the artwork the worker already decoded.
    if (record.projectMetadataDictionary) {
        MetadataPopover* m = metadataPopover();
        const auto& md = *record.projectMetadataDictionary;
        m->metadataTitleTextField->setText(md.projectMetadataTitle);
        m->metadataArtistTextField->setText(md.projectMetadataArtist);
        m->metadataCommentsTextField->setText(md.projectMetadataComments);
        m->setArtwork(index == 0 ? loading->artwork : imageFromData(md.projectMetadataArtwork));
    }
    if (record.filterTrackSegments.empty()) return leaveOut(QStringLiteral("it holds no audio."));
    const auto name = project::storedFileName(record.filterTrackSegments.front().filterOriginalPath);
    const QString path = QDir(loading->folder).filePath(name.value_or(QString()));
    // The source must be a regular file in the project folder under its stored name; a missing
    // stored name counts as a missing file.
    if (!name || !QFileInfo(path).isFile()) return leaveOut(QStringLiteral("its file is missing from the project."));

    // The track is made once its file has opened and its audio decoded: a
    // file that decodes to less than the project played from it was cut
    // short since the save, and is refused as a cut file is at opening,
    // whatever its format, before anything of it is made.
    auto take = [self, loading, index, path, leaveOut, next](std::shared_ptr<Asset> asset, const QString& error) {
        // Runs after the asset has opened (and, when checked, decoded); it is dropped if the
        // controller or this load has gone.
        if (!self || self->projectLoading != loading) return;
        AudioController& c = *self;
        QString why = error;
        // Success shows as the track count growing. On failure, the reason addAudioFileWithAsset
        // wrote into why is kept, else a generic one is used.
        const size_t before = size_t(c.trackCount());
        if (asset) c.addAudioFileWithAsset(QUrl::fromLocalFile(path), asset, &why);
        if (size_t(c.trackCount()) == before)
            return leaveOut(why.isEmpty() ? QStringLiteral("its file could not be read.") : why);
        // The record is looked up again by index, not through the reference taken when the record
        // was claimed.
        const project::ProjectTrackRecord& r = loading->document[index];
        const project::TrackInfoRecord& info = r.filterInfo;
        // The new track is the last in the list. Its weak pointer and record index go into
        // created, which stage 2 and leaveOutProjectTrack search.
        MusicFilter* t = c.trackAt(quint64(c.trackCount() - 1));
        loading->created.emplace_back(c.ui.audioView->audioTracks.back().audioFilter, index);
        t->nameOfSourceTrack = r.filterTrackSegments.front().filterNameOfSourceTrack;
        if (auto* label = qobject_cast<QLabel*>(t->audioLabel.data()))
            label->setText(QFileInfo(t->nameOfSourceTrack).fileName());
        t->listenerParametersUpdated = false;
        // Saved dynamic units are merged in, skipping any whose pluginURI the track already has.
        for (const auto& bundle : info.filterInfoDynamcAudioUnits) {
            const bool known = std::any_of(t->dynamicAudioUnits.begin(), t->dynamicAudioUnits.end(),
                                           [&](const auto& b) { return b.pluginURI == bundle.pluginURI; });
            if (!known) t->dynamicAudioUnits.append(bundle);
        }
        // Saved plug-in names are appended to what the new track already lists.
        t->filterActivePluginsName += info.filterInfoActivePluginsName;
        t->filterSwitchedOffPluginsName += info.filterInfoSwitchedOffPluginsName;
        // The units array is taken only when the record names active plug-ins and its preset holds
        // units.
        if (!info.filterInfoActivePluginsName.isEmpty() && info.filterPresetData.parameters.filterAudioUnits)
            t->tempAudioUnitsArray = *info.filterPresetData.parameters.filterAudioUnits;
        // The plug-ins' saved state is there before their units are made.
        t->pluginsPresetsDictionary = info.filterInfoPluginsPresetsDictionary;
        t->pluginsClassInfosDictionary = info.filterInfoPluginsClassInfoDictionary;
        // The next record starts right away; the rest of this track waits for stage 2.
        next();
    };
    const double saved = savedSourceLength(record);
    Asset::loadAsync(path, [self, loading, path, saved, leaveOut, take](std::shared_ptr<Asset> asset, const QString& error) {
        if (!self || self->projectLoading != loading) return;
        const auto audio = asset ? asset->tracksWithMediaType(MediaType::Audio) : std::vector<std::shared_ptr<AssetTrack>>{};
        // With no audio track, or no positive saved length to compare with, the length check is
        // skipped and take decides from whether a track was made.
        if (audio.empty() || !(saved > 0)) return take(asset, error);
        // The first audio track is decoded whole before anything is made, so a cut-short file is
        // found here.
        audio.front()->loadDecodedSourceAsync({}, [self, loading, path, saved, leaveOut, take, asset](
                                                      std::shared_ptr<DecodedSource> decoded, const QString& why) {
            if (!self || self->projectLoading != loading) return;
            // A failed decode, or one with no frames, leaves the record out.
            if (!decoded || decoded->frameCount() <= 0)
                return leaveOut(why.isEmpty() ? QStringLiteral("The file's audio could not be read.") : why);
            // With a saved length of 11.5 s and the 0.1 s tolerance, 11.3 s decoded is refused and
            // 11.45 s is taken.
            if (decoded->durationSeconds() < saved - kSourceLengthTolerance) {
                qInfo("\"%s\" decodes to %.3f s; the project played %.3f s of it.", qUtf8Printable(path),
                      decoded->durationSeconds(), saved);
                return leaveOut(Asset::truncatedFileError(path));
            }
            take(asset, QString());
        });
    });
}

// The gate from stage 1 to stage 2. It passes only when the counter is at 0, every record has been
// taken up, and stage 2 has not begun.
void AudioController::projectTracksCountedDown() {
    auto loading = projectLoading;
    if (!loading || loading->reading || loading->document.empty() || loading->restoring || library.trackCounter > 0) return;
    if (loading->nextRecord < loading->document.size()) return;
    library.doNotUpdatePlayerSettings = false;
    // With no track made, stage 1's own end closes the load instead.
    if (loading->created.empty()) return;
    // Setting restoring stops further stage-1 calls and any leaving out of made tracks; stage 2
    // runs on a later turn of the main queue.
    loading->restoring = true;
    QPointer<AudioController> self(this);
    MainQueue::async([self] {
        if (self) self->completeLoadingProject();
    });
}

// Leaves out a track that stage 1 made but that failed afterwards. The track is found by pointer
// among created and removed there, so stage 2 skips it. Returns false when no load is in stage 1
// or the track is not one of its own.
bool AudioController::leaveOutProjectTrack(MusicFilter* track, const QString& why) {
    auto loading = projectLoading;
    if (!loading || loading->restoring || loading->finished || !track) return false;
    auto it = std::find_if(loading->created.begin(), loading->created.end(),
                           [&](const auto& p) { return p.first.lock().get() == track; });
    if (it == loading->created.end()) return false;
    const size_t index = it->second;
    loading->created.erase(it);
    loading->leftOut << QStringLiteral("“%1”: %2").arg(trackNameOf(loading->document[index], index), why);
    if (library.trackCounter > 0) --library.trackCounter;
    countOffProjectTap();
    projectTracksCountedDown();
    return true;
}

// A track whose place keeps it out of the composition (it ends before the
// composition starts) never has its tap prepared: it is counted off here, so
// that the load still ends.
void AudioController::countOffTapOutsideComposition(const MusicFilter& track) {
    // Counted off only when trackID is -1 and loadTapFromProject() holds.
    if (track.trackID == -1 && loadTapFromProject()) countOffProjectTap();
}

// Replaces the curves of the track at index with the saved ones, keyed by its identifierOfFilter.
// Empty curves are dropped and each other one is converted by modifyInRelativeTimeKeyValues
// against the track. An index with no track changes nothing.
void AudioController::loadRecordedDictionaryForFilterAtIndex(quint64 index, const TrackCurves& curves) {
    MusicFilter* t = trackAt(index);
    if (!t) return;
    TrackCurves& mine = automation.tempRecorderParameters[t->identifierOfFilter];
    mine.clear();
    for (const auto& [key, curve] : curves)
        if (!curve.empty()) mine[key] = modifyInRelativeTimeKeyValues(curve, *t);
}

// Stage 2 runs once. The first record's project-wide fields set duration, zoom, markers and seek
// time. Every track still in the list then gets its edit list, place, lane, curves and notes, and
// its units' values are queued for stage 3.
void AudioController::completeLoadingProject() {
    auto loading = projectLoading;
    // restored keeps a second queued call from restoring twice.
    if (!loading || loading->reading || loading->document.empty() || loading->restored) return;
    loading->restored = true;
    QElapsedTimer clock;
    clock.start();
    // Project-wide values are read from the first record only.
    const project::TrackInfoRecord& G = loading->document.front().filterInfo;
    const int32_t rate = int32_t(shell.playerSampleRate);

    // The composition's duration takes the player's sample rate as its time scale.
    shell.compositionDuration = MediaTime::fromSeconds(G.filterInfoCompositionDuration, rate);
    showCompositionDurationInFields(G.filterInfoCompositionDuration);
    shell.timelineDuration = shell.compositionDuration.seconds();
    setupAudioSliderWithTotalTime(shell.compositionDuration);
    // A saved zoom of 0 or less keeps the current zoom.
    if (G.filterInfoZoomValue > 0) shell.zoomValue = G.filterInfoZoomValue;
    if (ui.zoomSlider) ui.zoomSlider->setFloatValue(shell.zoomValue);
    resizeTimeline(true);
    setupLabelsWithUpdate(true);
    closeTrackPanels();

    // Tracks still there, in list order.
    std::vector<std::pair<std::shared_ptr<MusicFilter>, size_t>> tracks;
    // A created track that has gone, or is no longer in the track list, is skipped; the rest keep
    // their record index.
    for (const auto& [weak, index] : loading->created)
        if (auto t = weak.lock(); t && indexOfTrack(t.get()) != kNoIndex) tracks.emplace_back(t, index);
    // A saved selection beyond the restored tracks, as when some were left out, falls back to
    // track 0.
    currentSelectedAudio = G.filterCurrentSelectedAudio < tracks.size() ? G.filterCurrentSelectedAudio : 0;
    editing.markersArray = G.filterMarkersArray;
    shell.seekTime = G.filterCurrentCompositionTime;

    for (const auto& [t, recordIndex] : tracks) {
        const project::ProjectTrackRecord& R = loading->document[recordIndex];
        const project::TrackInfoRecord& I = R.filterInfo;
        const quint64 i = indexOfTrack(t.get());
        auto* lane = trackLaneOf(t.get());
        // A track without a positive time scale takes the player's rate.
        const int32_t ts = t->timeScale > 0 ? t->timeScale : rate;
        auto at = [ts](double seconds) { return MediaTime::fromSeconds(seconds, ts); };

        // The picture the import drew is the source's (it stays first, as
        // a fresh track's does); the saved one shows the edited track.
        if (const QImage wave = recordIndex < loading->waveforms.size() ? loading->waveforms[recordIndex] : QImage();
            !wave.isNull()) {
            // The saved picture goes after the import's own, and indexOfUpdatedBitmap points at
            // it, so it is the one shown.
            t->filterBitmaps.append(wave);
            t->indexOfUpdatedBitmap = quint64(t->filterBitmaps.size() - 1);
        }

        // The edit list, segment by segment.
        if (!t->tempComposition) t->tempComposition = std::make_shared<Composition>();
        // Each load adds a new edit track; indexOfUpdatedTrack points at it once it is filled.
        CompositionTrack* E = t->tempComposition->addMutableTrack(MediaType::Audio);
        E->setNaturalTimeScale(ts);
        for (const project::TrackSegmentRecord& s : R.filterTrackSegments) {
            const auto [ss, sd] = s.filterSourceTimeRange;
            const auto [gs, gd] = s.filterTargetTimeRange;
            // A segment without a positive source and target length, NaN included, is skipped.
            if (!(sd > 0) || !(gd > 0)) continue;
            const MediaTimeRange target{at(gs), at(gd)};
            std::shared_ptr<AssetTrack> source;
            // A segment's source is first a loaded track with the same file, else an asset opened
            // here once per path and kept in segmentAssets for later segments.
            if (!s.filterSegmentPath.isEmpty()) {
                const QString path = QDir(loading->folder).filePath(project::storedFileName(s.filterSegmentPath).value_or(QString()));
                for (const auto& record : ui.audioView->audioTracks)
                    if (record.audioFilter && record.audioFilter->audioTrack &&
                        QFileInfo(record.audioURL.toLocalFile()) == QFileInfo(path)) {
                        source = record.audioFilter->audioTrack;
                        break;
                    }
                if (!source) {
                    auto& asset = loading->segmentAssets[path];
                    if (!asset && QFileInfo(path).isFile()) asset = Asset::load(path);
                    if (asset) {
                        const auto audio = asset->tracksWithMediaType(MediaType::Audio);
                        if (!audio.empty()) source = audio.front();
                    }
                }
            }
            // A segment with no path, or whose file gives no audio track, becomes silence for the
            // target's length.
            if (!source) {
                E->insertEmptyTimeRange({target.start, target.duration});
                continue;
            }
            const MediaTimeRange from{at(ss), at(sd)};
            // When target and source lengths match, the source range goes in as it is. Otherwise
            // it is put on a scratch track and scaled, so a 4 s source over a 2 s target plays
            // twice as fast.
            if (gd / sd == 1.0) {
                E->insertTimeRange(from, source, target.start);
            } else {
                Composition scratch;
                CompositionTrack* piece = scratch.addMutableTrack(MediaType::Audio);
                piece->setNaturalTimeScale(ts);
                piece->insertTimeRange(from, source, MediaTime::zero());
                piece->scaleTimeRange({MediaTime::zero(), piece->duration()}, target.duration);
                E->insertTimeRange({MediaTime::zero(), piece->duration()}, *piece, target.start);
            }
        }
        t->tempFilterTracks.push_back(E);
        t->indexOfUpdatedTrack = t->tempFilterTracks.size() - 1;

        // Place, trim, speed and lane.
        t->setTrackColor(QColor::fromRgbF(float(I.filterInfoTrackColor[0]), float(I.filterInfoTrackColor[1]),
                                          float(I.filterInfoTrackColor[2]), 1.0f));
        t->setCurrentTimeRange({at(I.filterInfoCurrentTimeRange[0]), at(I.filterInfoCurrentTimeRange[1])});
        t->updateCurrentTimeRange = false;
        t->durationInSeconds = I.filterInfoDurationInSeconds;
        t->setAnimationStart(at(I.filterInfoAnimationStart));
        t->setAnimationEnd(at(I.filterInfoAnimationEnd));
        t->audioOriginInPercent = I.filterInfoAudioOriginInPercent;
        t->audioDurationInPercent = I.filterInfoAudioDurationInPercent;
        const double seconds = shell.compositionDuration.seconds();
        // The track's share of the composition: 30 s in a 120 s composition gives 0.25, and a
        // composition of 0 s gives 1.0.
        t->trackRatio = seconds > 0 ? t->durationInSeconds / seconds : 1.0;
        t->setValue(EffectInput::Speed, float(I.filterInfoSpeed));
        if (lane) {
            lane->fadeInPercent = I.filterInfoFadeInPercent;
            lane->fadeOutPercent = I.filterInfoFadeOutPercent;
            const QRectF f = I.filterInfoAudioViewFrame;
            // The lane's row comes from its index times RowHeight, its height from the saved
            // frame, rounded.
            lane->setGeometry(lane->x(), int(i) * AudioView::RowHeight, lane->width(), int(std::lround(f.height())));
            lane->setFrame(f.x(), f.width());
            lane->drawingBezierPath = AudioDrawingView::regionPath(I.filterInfoBezierPath);
            lane->oldBounds = lane->frameRect();
            lane->viewWidthRatioAtOneSpeed = t->trackRatio;
            lane->selectionPastes = I.filterInfoSelectionPastes;
            lane->selectionPaths = I.filterInfoSelectionPaths;
        }
        // Only after its edit list and place are set is the track added to the composition; its
        // tap is then counted off if the composition did not take it.
        t->addTrackToCompositionAndMixAudio(shell.compositionDuration);
        countOffTapOutsideComposition(*t);
        t->typeOfComposition = I.filterInfoTypeOfComposition;

        if (I.filterInfoSelectionParameters) {
            automation.selectionParameters[t->identifierOfFilter] = *I.filterInfoSelectionParameters;
            publishSelectionParametersForFilter(t.get());
        }

        const project::ProjectPresetRecord& P = I.filterPresetData;
        if (P.parameters.filterAudioUnits) t->tempAudioUnitsArray = *P.parameters.filterAudioUnits;
        t->showParameterCurve = 0;
        // Curves left from before are cleared, and the saved curve display comes back only with
        // saved curves; otherwise it stays 0.
        automation.tempRecorderParameters.erase(t->identifierOfFilter);
        if (P.presetRecordedDictionary) {
            loadRecordedDictionaryForFilterAtIndex(i, *P.presetRecordedDictionary);
            t->showParameterCurve = I.filterInfoShowParameterCurve;
        }
        t->isRecordingParameters = I.filterInfoIsRecordingParameters;
        t->isDeletingKeyPoints = I.filterInfoIsDeletingKeyPoints;
        if (P.presetRecordedTypeOfCurve) t->typeOfRecordedCurve = *P.presetRecordedTypeOfCurve;

        MidiNoteList notes;
        // Saved notes are converted at the track's time scale before the note list is rebuilt.
        for (const auto& n : I.filterInfoMidiArray) notes.push_back(notelists::importedNote(n, ts));
        notelists::updateMIDIArrayFromArray(*t, notes);

        // The label says what the track plays now, edits and trims included,
        // not the length of its file.
        updateAudioTimeLabelForFilter(t.get());
        // Stage 3's values for this track are its unit parameters and the saved composition time,
        // taken once by updateAudioUnitsForFilter.
        loading->pendingUnits[t.get()] = ProjectLoading::Units{P.parameters, G.filterCurrentCompositionTime};
    }
    // The curves built above become the recorded ones, and both maps end up holding the same set
    // before they are published.
    automation.recordedParameters = automation.tempRecorderParameters;
    automation.tempRecorderParameters = automation.recordedParameters;
    publishAllRecordedParameters();

    // The rendezvous with the units: whichever comes second applies them.
    for (const auto& [t, recordIndex] : tracks) {
        (void)recordIndex;
        // If canUpdateAudioUnits is already set, the units were made first, so their values are
        // applied now; otherwise setting it leaves them to the units' side.
        if (t->canUpdateAudioUnits) updateAudioUnitsForFilter(t.get());
        else t->canUpdateAudioUnits = true;
    }

    // The load ends as a fresh save would: nothing counts as changed, the project's URL is this
    // folder and both undo lists are empty.
    library.doNotUpdateNeedsDisplay = false;
    library.doNotUpdatePlayerSettings = false;
    library.projectChangeCount = 0;
    library.projectURL = loading->url;
    if (UndoManager* panelUndo = audioUnitPanelUndoManager()) panelUndo->removeAllActions();
    if (UndoManager* undo = undoManager()) undo->removeAllActions();
    setDocumentEdited(false);
    if (ui.window) {
        ui.window->setWindowFilePath(loading->folder);
        // "[*]" is where Qt shows the window's modified mark.
        ui.window->setWindowTitle(QFileInfo(loading->folder).completeBaseName() + QStringLiteral("[*]"));
    }
    if (ui.audioView) ui.audioView->update();
    for (const auto& [t, recordIndex] : tracks)
        if (auto* lane = trackLaneOf(t.get())) lane->update();
    if (ui.eqView) ui.eqView->update();
    if (ui.lineView) ui.lineView->update();
    shell.needsCloseSheetAfterPlayerStatus = true;
    updatePlayerWithNewCompositionSettings();
    qInfo("Loaded the project \"%s\" (%d tracks, restored in %lld ms).", qUtf8Printable(loading->folder),
          int(tracks.size()), clock.elapsed());
}

// Stage 3 for one track. Its pending values are taken and erased, so they apply at most once;
// nothing happens without them or without a record for the track. The selected track also gets the
// values in its controls and its recorded inputs checked at the saved time.
void AudioController::updateAudioUnitsForFilter(MusicFilter* filter) {
    auto loading = projectLoading;
    if (!loading || !filter) return;
    auto it = loading->pendingUnits.find(filter);
    if (it == loading->pendingUnits.end()) return;
    const ProjectLoading::Units units = it->second;
    loading->pendingUnits.erase(it);
    const quint64 i = indexOfTrack(filter);
    const TrackRecord* record = trackRecordAt(i);
    if (!record) return;
    copyFilterValuesFromDictionary(units.parameters, *record);
    if (i == currentSelectedAudio.load()) {
        applyValuesToSelectedAudio(i);
        verifyRecordedInputValuesForSeekToTime(units.timeOfComposition, automation.recordedParameters);
    }
    filter->updateListenerParametersToAudioUnits();
    filter->updateAudioMixState();
    if (ui.eqView) ui.eqView->update();
}

// Runs when the sheet ends. Setting finished lets a new load start and stops any late leaving out.
// Every left-out track is logged and shown, one per line, in one alert.
void AudioController::finishProjectLoading() {
    auto loading = projectLoading;
    if (!loading || loading->finished) return;
    loading->finished = true;
    if (loading->leftOut.isEmpty()) return;
    qWarning("Tracks left out of the project \"%s\": %s", qUtf8Printable(loading->folder),
             qUtf8Printable(loading->leftOut.join(QStringLiteral("; "))));
    runModalAlert(ui.window,
                  AlertRequest{QStringLiteral("Some tracks of the project could not be loaded."),
                               loading->leftOut.join(QLatin1Char('\n')), {QStringLiteral("OK")}});
}
