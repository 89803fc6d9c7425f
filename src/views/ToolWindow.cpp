#include "views/ToolWindow.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// How long a minimised panel waits for the rest of the window manager's
// work before it chooses: the two windows' state changes arrive together,
// but in either order, and on their own turns of the event loop.
constexpr int kSettleMs = 100;

// Makes the panel transient for its owner's window whenever it is about to
// be shown, and chooses what becomes of it when it is minimised. Qt sets the
// transient parent only when it makes the panel's native window, and only
// if the owner's exists by then; the window manager reads it when the window
// is mapped, which follows the show event.
class TransientParentKeeper : public QObject {
public:
    explicit TransientParentKeeper(QWidget* panel) : QObject(panel), panel_(panel) {
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        connect(&settle_, &QTimer::timeout, this, &TransientParentKeeper::putAwayMinimised);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != panel_) return false;
        if (event->type() == QEvent::WindowStateChange) noteMinimised();
        if (event->type() != QEvent::Show) return false;
        QWindow* window = panel_->windowHandle();
        const QWidget* owner = panel_->parentWidget() ? panel_->parentWidget()->window() : nullptr;
        if (window && owner && owner->windowHandle() && window->transientParent() != owner->windowHandle())
            window->setTransientParent(owner->windowHandle());
        return false;
    }

private:
    // What tells the panel's own title-bar button from the rest is taken as
    // the panel goes down: a moment later the window manager has moved the
    // focus away from both windows.
    void noteMinimised() {
        if (!panel_->isMinimized() || !panel_->parentWidget()) return;
        active_ = QApplication::activeWindow();
        pointer_ = QCursor::pos();
        frame_ = panel_->frameGeometry();
        settle_.start();
    }

    // A window manager may offer to minimise a utility window whatever its
    // hints say (openbox does), and it minimises the window's owner with it.
    // A panel minimised on its own is closed instead and the owner comes
    // back; one minimised with its owner stays with it and comes back with
    // it. Where the two cannot be told apart, the panel stays.
    void putAwayMinimised() {
        QWidget* panel = panel_;
        if (!panel->isMinimized() || !panel->parentWidget()) return;
        if (!minimisedAlone(panel, active_, pointer_, frame_)) return;
        QPointer<QWidget> owner = panel->parentWidget()->window();
        // Restored while still shown (restoring a hidden window maps it
        // again), which brings the owner back with it; then closed.
        panel->setWindowState(panel->windowState() & ~Qt::WindowMinimized);
        panel->close();
        QTimer::singleShot(0, owner, [owner] {
            if (!owner) return;
            owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
            owner->raise();
            owner->activateWindow();
        });
    }

    QWidget* panel_;
    QTimer settle_;
    QPointer<QWidget> active_;
    QPoint pointer_;
    QRect frame_;
};

}  // namespace

bool minimisedAlone(const QWidget* panel, const QWidget* active, QPoint pointer, const QRect& frame) {
    const QWidget* owner = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
    if (!owner || !owner->isMinimized()) return true;
    const bool onTitleBar = frame.contains(pointer) && !panel->geometry().contains(pointer);
    return active == panel && onTitleBar;
}

void makeFloatingPanel(QWidget* panel) {
    if (!panel) return;
    if (panel->windowType() != Qt::Tool || panel->windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
        panel->setWindowFlags(kFloatingPanelFlags);
    panel->installEventFilter(new TransientParentKeeper(panel));
}

void placeBeside(QWidget* panel, const QWidget* other) {
    if (!panel || !other || panel == other || !other->isVisible()) return;
    // Window positions include their frames (a panel not shown yet has none).
    const QRect fixed = other->frameGeometry();
    const QSize size = panel->frameGeometry().size();
    if (panel->testAttribute(Qt::WA_Moved) && !panel->frameGeometry().intersects(fixed)) return;
    constexpr int Gap = 8;
    const QPoint places[] = {
        {fixed.right() + 1 + Gap, fixed.top()},
        {fixed.left() - Gap - size.width(), fixed.top()},
        {fixed.left(), fixed.bottom() + 1 + Gap},
    };
    // The first place where the panel is whole on the screen; where none
    // is, the one that shows most of it.
    const QRect screen = other->screen() ? other->screen()->availableGeometry() : QRect();
    QPoint chosen = places[0];
    qint64 best = -1;
    for (const QPoint& p : places) {
        const QRect shown = screen.isEmpty() ? QRect(p, size) : screen.intersected(QRect(p, size));
        const qint64 area = qint64(shown.width()) * shown.height();
        if (area > best) {
            best = area;
            chosen = p;
        }
        if (shown.size() == size) break;
    }
    panel->move(chosen);
}
