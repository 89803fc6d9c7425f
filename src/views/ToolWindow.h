#pragma once

#include <QPoint>
#include <QRect>
#include <qnamespace.h>

class QWidget;

// A floating panel's window flags: a utility window with a title and a close
// button, and no minimise button (a window manager minimises a transient
// window together with the window it belongs to, so a panel that could be
// minimised would take the main window with it; one that offers it anyway
// has the panel closed instead, see makeFloatingPanel).
inline constexpr Qt::WindowFlags kFloatingPanelFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Makes `panel` (a top-level widget owned by the main window: the notes
// panel, the unit panel, the presets window) a floating panel over its
// owner: it takes the flags above and stays transient for its owner's window,
// so that the window manager keeps it above the main window however the
// user clicks there. A panel minimised from its own title bar (which takes
// the main window with it) is closed, and the main window comes back; a
// panel minimised with the main window stays with it. The choice waits
// until the window manager has minimised both windows, whichever it does
// first. Call it once, from the panel's constructor.
void makeFloatingPanel(QWidget* panel);

// Whether a minimised floating panel went down alone (from its own title
// bar or menu) rather than with its owner: the one minimised alone is
// closed. `active` is the window that was active when the panel was
// minimised, `pointer` where the pointer was then, and `frame` the panel's
// window with its title bar (its frame geometry). A window manager that
// minimises the owner with its panels does so the same way whichever of
// them it was asked to minimise; what tells the panel's own button is that
// pressing it makes the panel the active window, and that the pointer is on
// its title bar, outside its contents. Anything else minimised with the
// owner (a key or menu of the main window, another program, a task bar)
// leaves the panel with its owner.
bool minimisedAlone(const QWidget* panel, const QWidget* active, QPoint pointer, const QRect& frame);

// Moves `panel`, a window about to be shown, beside `other`, a window that
// shows, when the two would overlap: to its right where the screen has room,
// else to its left, else below it. A window that was never placed counts as
// overlapping (it would open centred over its owner, as `other` may have).
void placeBeside(QWidget* panel, const QWidget* other);
