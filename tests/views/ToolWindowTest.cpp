#include "views/ToolWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

namespace {

// A window manager minimises a panel either with its main window (the main
// window's own button, key or menu, or another program) or alone (the
// panel's title bar, which the press makes the active window; openbox takes
// the owner down with it, and in the same way as when the owner is
// minimised). The one minimised alone is closed; the one minimised with its
// owner stays with it, whatever the pointer rests on, and so does one that
// cannot be told. Neither window is mapped here, so no platform echoes the
// states back; the panel's frame is given (a 20-pixel title bar over it).
TEST(FloatingPanel, MinimisedWithItsOwnerItStaysButMinimisedAloneItCloses) {
    enum Active { None, Owner, Panel };
    struct Case {
        const char* what;
        bool ownerMinimised;
        Active active;
        QPoint pointer;
        bool alone;
    };
    const QPoint elsewhere{200, 150}, titleBar{600, 10}, contents{600, 100}, taskBar{1000, 700};
    const Case cases[] = {
        {"with the main window, from its title bar", true, Owner, {200, 10}, false},
        {"from its own title bar", false, Panel, titleBar, true},
        {"from its own title bar, the owner taken with it", true, Panel, titleBar, true},
        {"by a key, the pointer elsewhere", false, Panel, elsewhere, true},
        {"alone, while another program is active", false, None, elsewhere, true},
        {"with the main window by its key, the pointer resting on the panel", true, Owner, contents, false},
        {"with the main window by its key, the pointer on the panel's title bar", true, Owner, titleBar, false},
        {"with the main window by another program, the pointer on the panel's title bar", true, None, titleBar,
         false},
        {"by a key while the panel is active, the pointer resting on it", true, Panel, contents, false},
        {"with the main window from a task bar while the panel is active", true, Panel, taskBar, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget owner;
        owner.setGeometry(0, 0, 400, 300);
        auto* panel = new QWidget(&owner, kFloatingPanelFlags);
        panel->setGeometry(500, 20, 200, 150);
        const QRect frame(499, 0, 202, 171);
        if (c.ownerMinimised) owner.setWindowState(Qt::WindowMinimized);
        panel->setWindowState(Qt::WindowMinimized);
        const QWidget* active = c.active == Owner ? &owner : c.active == Panel ? panel : nullptr;
        EXPECT_EQ(minimisedAlone(panel, active, c.pointer, frame), c.alone);
    }
}

// The choice waits for the window manager to minimise both windows, in
// either order: a panel minimised first and its owner just after stays
// with it; a panel whose owner stays up is closed, and is no longer
// minimised.
TEST(FloatingPanel, MinimisedBeforeItsOwnerItStillStaysWithIt) {
    struct Case {
        const char* what;
        bool panelFirst;
        bool ownerMinimised;
        bool stays;
    };
    const Case cases[] = {
        {"the owner first", false, true, true},
        {"the panel first", true, true, true},
        {"the panel alone", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget owner;
        owner.setGeometry(0, 0, 400, 300);
        auto* panel = new QWidget(&owner);
        makeFloatingPanel(panel);
        panel->setGeometry(-5000, -5000, 200, 150);
        if (!c.panelFirst && c.ownerMinimised) owner.setWindowState(Qt::WindowMinimized);
        panel->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        if (c.panelFirst && c.ownerMinimised) owner.setWindowState(Qt::WindowMinimized);
        QTest::qWait(250);
        EXPECT_EQ(panel->isMinimized(), c.stays);
        EXPECT_EQ(owner.isMinimized(), c.ownerMinimised && c.stays);
    }
}

}  // namespace
