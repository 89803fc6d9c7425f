// The track-list commands in the menus and the duration fields' actions.
#include "app/AudioController.h"
#include "engine/MusicFilter.h"
#include "midi/MIDIManager.h"

#include "views/NumberTextField.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// The menu bar's menu with this title, made in front of the menu titled
// `before` (or last) when there is none yet.
QMenu* menuTitled(QMenuBar* bar, const QString& title, const QString& before) {
    // Menus match on exact text, so a title with a mnemonic ampersand would not match. Only the
    // first action titled `before` counts. When none exists, next stays null and insertMenu
    // appends the new menu at the end.
    QAction* next = nullptr;
    for (QAction* a : bar->actions()) {
        if (a->menu() && a->text() == title) return a->menu();
        if (!next && a->text() == before) next = a;
    }
    auto* menu = new QMenu(title, bar);
    bar->insertMenu(next, menu);
    return menu;
}

}  // namespace

void installTrackListCommands(AudioController* c) {
    // The duration fields are connected before the window check, so they act even without a menu
    // bar.
    for (auto* field : {c->ui.textFieldDurationMinutes, c->ui.textFieldDurationSeconds})
        if (field)
            QObject::connect(field, &NumberTextField::action, c, &AudioController::updateCompositionDurationFrom);
    // Without a window, no menu entries are made.
    if (!c->ui.window) return;
    QMenuBar* bar = c->ui.window->menuBar();
    QMenu* file = menuTitled(bar, QStringLiteral("File"), QStringLiteral("Edit"));
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("Close Composition"));
    close->setObjectName(QStringLiteral("closeCompositionAction"));
    QObject::connect(close, &QAction::triggered, c, [c] { c->closeCompositionFrom(true); });
    // The silent-track popover, below the position slider.
    QAction* silent = file->addAction(QStringLiteral("Add Silent Track…"));
    silent->setObjectName(QStringLiteral("showEmptyTrackPopoverAction"));
    QObject::connect(silent, &QAction::triggered, c, &AudioController::showEmptyTrackPopoverFrom);

    // The menu found or made here is appended to on each call, so calling this twice would list
    // every entry twice.
    QMenu* track = menuTitled(bar, QStringLiteral("Track"), QStringLiteral("Controls"));
    QAction* duplicate = track->addAction(QStringLiteral("Duplicate track"));
    duplicate->setObjectName(QStringLiteral("duplicateTrackAction"));
    QObject::connect(duplicate, &QAction::triggered, c, &AudioController::duplicateAudioFileFrom);
    QAction* duplicateWithSettings = track->addAction(QStringLiteral("Duplicate track with current settings"));
    duplicateWithSettings->setObjectName(QStringLiteral("duplicateTrackWithCurrentSettingsAction"));
    QObject::connect(duplicateWithSettings, &QAction::triggered, c,
                     &AudioController::duplicateAudioFileWithCurrentSettingsFrom);
    QAction* remove = track->addAction(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("removeTrackAction"));
    QObject::connect(remove, &QAction::triggered, c, &AudioController::removeAudioFileFrom);
    // The selected track's curve and selection-parameter entries, rebuilt
    // each time the menu opens.
    QAction* curves = track->addAction(QStringLiteral("Curves and Selection Parameters"));
    // The empty placeholder makes the entry show as a submenu before the first aboutToShow
    // replaces it.
    curves->setMenu(new QMenu(track));
    curves->setObjectName(QStringLiteral("trackCurvesMenu"));
    // Two aboutToShow handlers are connected to this menu, and Qt runs them in the order they were
    // connected.
    QObject::connect(track, &QMenu::aboutToShow, c, [c, track, duplicate, duplicateWithSettings, remove, curves] {
        const MusicFilter* selected = c->trackAt(c->currentSelectedAudio.load());
        // The null check on selected inside `on` is what makes dereferencing selected on the next
        // line valid.
        const bool on = !c->shell.audioControllerIsWorking && selected;
        // A copy needs the track's audio: none while its file is still read.
        for (QAction* a : {duplicate, duplicateWithSettings}) a->setEnabled(on && selected->hasPlayerAsset());
        remove->setEnabled(on);
        // The selected track's menu, made again, in place of the last one.
        if (on) c->resetTrackMenuHighlights();
        // When no menu comes back, the entry is disabled and the previous submenu stays attached.
        std::unique_ptr<QMenu> menu = on ? c->trackMenuForIndex(c->currentSelectedAudio.load()) : nullptr;
        curves->setEnabled(menu != nullptr);
        if (!menu) return;
        QMenu* old = curves->menu();
        // Passing the menu's own window flags keeps it a popup while track becomes its owner.
        menu->setParent(track, menu->windowFlags());
        curves->setMenu(menu.release());
        // deleteLater defers destruction to the event loop, so the old submenu is not destroyed
        // during this signal emission.
        if (old) old->deleteLater();
    });
    // The selected track's note items; "Record notes" shows the record flag
    // while a MIDI device is connected.
    track->addSeparator();
    QAction* showNotes = track->addAction(QStringLiteral("Show notes view"));
    showNotes->setObjectName(QStringLiteral("showNotesViewAction"));
    QObject::connect(showNotes, &QAction::triggered, c, [c] { c->showNotesViewFrom(); });
    QAction* recordNotes = track->addAction(QStringLiteral("Record notes"));
    recordNotes->setObjectName(QStringLiteral("recordNotesAction"));
    recordNotes->setCheckable(true);
    QObject::connect(recordNotes, &QAction::triggered, c, [c] { c->recordMIDIForFilter(); });
    QAction* copyNotes = track->addAction(QStringLiteral("Copy selected notes"));
    copyNotes->setObjectName(QStringLiteral("copySelectedNotesAction"));
    QObject::connect(copyNotes, &QAction::triggered, c, [c] { c->copySelectedNotes(); });
    QAction* pasteSame = track->addAction(QStringLiteral("Paste notes at same time"));
    pasteSame->setObjectName(QStringLiteral("pasteNotesAction"));
    QObject::connect(pasteSame, &QAction::triggered, c, [c] { c->pasteNotes(); });
    QAction* pasteNow = track->addAction(QStringLiteral("Paste notes at current time"));
    pasteNow->setObjectName(QStringLiteral("pasteNotesAtCurrentTimeAction"));
    QObject::connect(pasteNow, &QAction::triggered, c, [c] { c->pasteNotesAtCurrentTime(); });
    QObject::connect(track, &QMenu::aboutToShow, c, [c, showNotes, recordNotes, copyNotes, pasteSame, pasteNow] {
        // While the controller is working, t is null and every note entry below is disabled.
        MusicFilter* t = c->shell.audioControllerIsWorking ? nullptr : c->trackAt(c->currentSelectedAudio.load());
        const bool hasManager = t && t->midiManager;
        recordNotes->setEnabled(hasManager);
        showNotes->setEnabled(hasManager);
        // The check shows only when a device is connected and the manager's atomic recordNotes
        // flag is set.
        recordNotes->setChecked(hasManager && !t->midiManager->connectedDevices().empty() &&
                                t->midiManager->recordNotes.load());
        // Copying and pasting notes need only a selected track, not a MIDI manager.
        copyNotes->setEnabled(t != nullptr);
        for (QAction* a : {pasteSame, pasteNow}) a->setEnabled(t != nullptr);
    });
}
