#pragma once

#include <QString>

#include <memory>

class QQmlEngine;
class QQuickWindow;

// A plain window that says why the booth cannot start yet (the database is locked, the disk is
// full) while start-up waits and tries again. It exists only before the booth's own window, and
// holds no manager.
class StartupNotice
{
public:
    StartupNotice();
    ~StartupNotice();

    // Shows `text`, making the window on first use.
    void show(const QString &text);
    // The text on screen; empty before show().
    QString text() const;
    // The window, once shown (tests look at it).
    QQuickWindow *window() const { return m_window; }
    // Runs the event loop for `ms` (the window stays drawn); false when the window was closed or
    // the program was told to stop meanwhile.
    bool wait(int ms);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    bool m_closed = false;
};
