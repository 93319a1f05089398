/*
 * Shows the start-up notice window, built from an inline QML document by a private QQmlEngine on
 * the first show(); later calls only reset its heading, message and tap behaviour and show the
 * same window again. Hiding the window, by a tap or otherwise, sets m_closed through
 * visibleChanged, and it never goes back to false. wait() runs a nested event loop that keeps the
 * window drawn and polls that flag and Startup::stopRequested() every 50 ms. text() and title()
 * read the labels back by their objectName.
 */
#include "app/startupnotice.h"

#include "app/startup.h"

#include <QDebug>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {

// show() sets heading, message and closesOnTap on this document's root, and text() and title()
// find the two labels by these objectNames. The title line hides itself when the heading is empty,
// and the MouseArea closes the window only while closesOnTap is true.
const char kDocument[] = R"(
import QtQuick
import QtQuick.Window
Window {
    id: notice
    objectName: "startupNotice"
    property string heading
    property string message
    property bool closesOnTap: false
    width: Math.min(960, Screen.width); height: Math.min(440, Screen.height)
    // Centred: without a window manager a window opens where it is put.
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    color: "#1f2333"
    title: "Marquelan"
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 18
        Text {
            objectName: "startupNoticeTitle"
            width: parent.width
            visible: text.length > 0
            text: notice.heading
            color: "white"
            font.pixelSize: 28
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "startupNoticeText"
            width: parent.width
            text: notice.message
            color: "#d8dcec"
            font.pixelSize: 24
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
    MouseArea { anchors.fill: parent; enabled: notice.closesOnTap; onClicked: notice.close() }
}
)";

} // namespace

StartupNotice::StartupNotice() = default;

// The window, made from a component in m_engine, is deleted before that engine is reset.
StartupNotice::~StartupNotice()
{
    delete m_window;
    m_engine.reset();
}

// The value is stored so that a window made later by show() starts with it. An existing window
// gets it at once.
void StartupNotice::setClosesOnTap(bool closes)
{
    m_closesOnTap = closes;
    if (m_window)
        m_window->setProperty("closesOnTap", closes);
}

void StartupNotice::show(const QString &text, const QString &title)
{
    if (!m_window && !m_closed) {
        // The scene graph's backend is fixed by the first window: chosen now as the booth's
        // window would choose it.
        Startup::chooseBackend(BackendProbe::probeOpenGl);
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        // The document is compiled from kDocument. The URL only names it and serves as its base;
        // nothing is read from it.
        component.setData(kDocument, QUrl(QStringLiteral("qrc:/startupnotice.qml")));
        m_window = qobject_cast<QQuickWindow *>(component.create());
        // Setting m_closed here stops later show() calls from trying to build the window again:
        // the condition above needs both a null window and m_closed false.
        if (!m_window) {
            qWarning().noquote() << "Startup: the notice window could not be made:" << component.errorString();
            m_closed = true; // the log and standard error still say why
            return;
        }
        // With m_window as context, the connection ends with the window. Any hide, whether a tap
        // or the platform closing it, counts as closed.
        QObject::connect(m_window, &QWindow::visibleChanged, m_window, [this](bool visible) {
            if (!visible)
                m_closed = true;
        });
    }
    if (!m_window)
        return;
    // All three properties are set before show(), so the first frame already has the right texts.
    m_window->setProperty("closesOnTap", m_closesOnTap);
    m_window->setProperty("heading", title);
    m_window->setProperty("message", text);
    m_window->show();
}

QString StartupNotice::text() const
{
    const QObject *label = m_window ? m_window->findChild<QObject *>(QStringLiteral("startupNoticeText")) : nullptr;
    return label ? label->property("text").toString() : QString();
}

QString StartupNotice::title() const
{
    const QObject *label = m_window ? m_window->findChild<QObject *>(QStringLiteral("startupNoticeTitle")) : nullptr;
    return label ? label->property("text").toString() : QString();
}

// For example, wait(8000) with a tap after 2 s: the next poll sees m_closed, ends the loop within
// 50 ms and returns false. Before any show(), only a stop request ends the wait early.
bool StartupNotice::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, this] {
        if (Startup::stopRequested() || (m_window && m_closed))
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    return !Startup::stopRequested() && !(m_window && m_closed);
}
