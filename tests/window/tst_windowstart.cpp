// The window's first seconds, as the program starts it on the default renderer: what it builds in
// the background must come out the same whichever background job finishes first, as it does on a
// busy two-core kiosk PC.

#include "app/boothshell.h"
#include "tests/common/keyboardsettings.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace {

// Loader.status
constexpr int kLoaderReady = 1;

// Every keyboard layout the window throws away, by the file it was built from.
class DiscardedLayouts : public QObject
{
public:
    QStringList files;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::DeferredDelete && object->inherits("QQuickLayout")) {
            const QQmlContext *context = QQmlEngine::contextForObject(object);
            const QString file = context ? context->baseUrl().toString() : QString();
            if (file.contains(QLatin1String("VirtualKeyboard/Layouts")))
                files << file;
        }
        return false;
    }
};

} // namespace

// Reads the keyboard's settings when the window's keyboard loader leaves its idle state.
class BuildWatch : public QObject
{
    Q_OBJECT
public:
    BuildWatch(QObject *loader, QObject *settings) : m_loader(loader), m_settings(settings)
    {
        if (loader->property("status").toInt() != 0)
            statusChanged();
        connect(loader, SIGNAL(statusChanged()), this, SLOT(statusChanged()));
    }
    QString atBuild = QStringLiteral("<not seen>");

public slots:
    void statusChanged()
    {
        if (atBuild != QLatin1String("<not seen>") || m_loader->property("status").toInt() == 0)
            return;
        atBuild = keyboardSettingsText(m_settings);
    }

private:
    QObject *m_loader;
    QObject *m_settings;
};

class TestWindowStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keyboardLanguageIsChosenBeforeTheKeyboardIsBuilt();

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<BoothShell> m_shell;
};

void TestWindowStart::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
}

void TestWindowStart::cleanup()
{
    if (m_shell)
        m_shell->shutdown();
    m_shell.reset();
    m_sandbox.reset();
}

// The keyboard picks its layout as soon as its list of layouts has been read, on a thread of its
// own. A language chosen after the keyboard starts to build comes too late whenever that list
// arrives first (a loaded machine): the keyboard then builds the machine's default layout, and
// throwing that layout away again crashed the window in Qt 6.4's layouts a moment after start-up.
// So the language is set before the keyboard exists, and only one layout is ever built.
void TestWindowStart::keyboardLanguageIsChosenBeforeTheKeyboardIsBuilt()
{
    DiscardedLayouts discarded;
    qApp->installEventFilter(&discarded);
    m_shell = std::make_unique<BoothShell>(qApp);
    QVERIFY2(m_shell->start(), "the booth did not start");
    auto *window = qobject_cast<QQuickWindow *>(m_shell->rootObject());
    QVERIFY(window);
    QObject *loader = window->findChild<QObject *>(QStringLiteral("keyboardLoader"));
    QVERIFY(loader);
    // The keyboard is built in the background after the window; this test has to see it start.
    QVERIFY2(loader->property("status").toInt() != kLoaderReady,
             "the keyboard was already built when the window came back from loading");

    // What the keyboard's settings say at the moment the keyboard starts to be built.
    QString error;
    std::unique_ptr<QObject> settings = keyboardSettingsReader(m_shell->engine(), &error);
    QVERIFY2(settings, qPrintable(error));
    BuildWatch watch(loader, settings.get());
    QVERIFY(QTest::qWaitFor([&] { return loader->property("status").toInt() == kLoaderReady; }, TestWaits::kLongMs));
    QCOMPARE(watch.atBuild, QStringLiteral("vi_VN|vi_VN"));

    // The keyboard shows the Vietnamese layout and built no other.
    QObject *layouts = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        layouts = window->findChild<QObject *>(QStringLiteral("keyboardLayoutLoader"));
        return layouts && !layouts->property("source").toString().isEmpty();
    }, TestWaits::kLongMs));
    QVERIFY2(layouts->property("source").toString().contains(QLatin1String("/vi_VN/")),
             qPrintable(layouts->property("source").toString()));
    QTest::qWait(500);
    QVERIFY2(discarded.files.isEmpty(), qPrintable(discarded.files.join(QLatin1Char(' '))));
    qApp->removeEventFilter(&discarded);
}

int main(int argc, char **argv)
{
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    // The booth picks its renderer itself, as on a kiosk.
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    BoothShell::prepareProcess();
    QGuiApplication app(argc, argv);
    TestWindowStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowstart.moc"
