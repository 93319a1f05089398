#pragma once

#include <QString>

#include <memory>

class QQmlEngine;
class QQuickWindow;

// The one window that says why the booth's start waits or stops before its own window exists:
// the database locked by another program, a full disk, a damaged write-ahead log kept aside, a
// second copy on the same data root. Centred on the screen, above other windows; it holds no
// manager.
class StartupNotice
{
public:
    StartupNotice();
    ~StartupNotice();

    // Shows `text` under `title` (no title line when empty), making the window on first use.
    void show(const QString &text, const QString &title = QString());
    // A tap closes the window: for notices the start goes on (or ends) after. A notice the start
    // waits behind ignores taps, since closing it ends the program.
    void setClosesOnTap(bool closes);
    // The texts on screen; empty before show().
    QString text() const;
    QString title() const;
    // The window, once shown (tests look at it).
    QQuickWindow *window() const { return m_window; }
    // Runs the event loop for `ms` (the window stays drawn); false when the window was closed or
    // the program was told to stop meanwhile.
    bool wait(int ms);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    bool m_closed = false;
    bool m_closesOnTap = false;
};
