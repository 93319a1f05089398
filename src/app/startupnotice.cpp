#include "app/startupnotice.h"

#include "app/startup.h"

#include <QDebug>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {

const char kDocument[] = R"(
import QtQuick
import QtQuick.Window
Window {
    id: notice
    property string message
    width: 1280; height: 720
    color: "#101418"
    title: "Marquelan"
    Text {
        objectName: "startupNoticeText"
        anchors.centerIn: parent
        width: parent.width * 0.8
        text: notice.message
        color: "white"
        font.pixelSize: 32
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
)";

} // namespace

StartupNotice::StartupNotice() = default;

StartupNotice::~StartupNotice()
{
    delete m_window;
    m_engine.reset();
}

void StartupNotice::show(const QString &text)
{
    if (!m_window && !m_closed) {
        // The scene graph's backend is fixed by the first window: chosen now as the booth's
        // window would choose it.
        Startup::chooseBackend(BackendProbe::probeOpenGl);
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData(kDocument, QUrl(QStringLiteral("qrc:/startupnotice.qml")));
        m_window = qobject_cast<QQuickWindow *>(component.create());
        if (!m_window) {
            qWarning().noquote() << "Startup: the notice window could not be made:" << component.errorString();
            m_closed = true; // the log and standard error still say why
            return;
        }
        QObject::connect(m_window, &QWindow::visibleChanged, m_window, [this](bool visible) {
            if (!visible)
                m_closed = true;
        });
    }
    if (!m_window)
        return;
    m_window->setProperty("message", text);
    m_window->show();
}

QString StartupNotice::text() const
{
    const QObject *label = m_window ? m_window->findChild<QObject *>(QStringLiteral("startupNoticeText")) : nullptr;
    return label ? label->property("text").toString() : QString();
}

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
