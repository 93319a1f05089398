#include "base/backendprobe.h"

#include <QTest>

// The OpenGL probe against a scripted EGL: a display whose initialisation misses a few times
// (Mesa's X11 platform does that now and then) still yields the device; one that never comes up,
// or a driver without a 3.0 context, leaves the booth on the software renderer.
namespace {
struct Script
{
    int initializeFailures = 0;
    bool display = true;
    bool modernContext = true;
    int initializeCalls = 0;
    int terminated = 0;
};
Script script;
int dummy;

BackendProbe::Egl::Calls scriptedEgl()
{
    using namespace BackendProbe::Egl;
    Calls c;
    c.getDisplay = [](void *) -> EGLDisplay { return script.display ? &dummy : nullptr; };
    c.initialize = [](EGLDisplay, EGLint *, EGLint *) -> EGLBoolean {
        return ++script.initializeCalls > script.initializeFailures;
    };
    c.bindApi = [](unsigned) -> EGLBoolean { return 1; };
    c.chooseConfig = [](EGLDisplay, const EGLint *, EGLConfig *config, EGLint, EGLint *count) -> EGLBoolean {
        *config = &dummy;
        *count = 1;
        return 1;
    };
    c.createContext = [](EGLDisplay, EGLConfig, EGLContext, const EGLint *attribs) -> EGLContext {
        return attribs && !script.modernContext ? nullptr : &dummy;
    };
    c.destroyContext = [](EGLDisplay, EGLContext) -> EGLBoolean { return 1; };
    c.terminate = [](EGLDisplay) -> EGLBoolean { ++script.terminated; return 1; };
    return c;
}
} // namespace

class TestBackendProbe : public QObject
{
    Q_OBJECT
private slots:
    void probe_data()
    {
        QTest::addColumn<int>("initializeFailures");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("modernContext");
        QTest::addColumn<QString>("backend");
        QTest::newRow("first try") << 0 << true << true << "opengl";
        QTest::newRow("one missed connection") << 1 << true << true << "opengl";
        QTest::newRow("four missed connections") << 4 << true << true << "opengl";
        QTest::newRow("display never comes up") << 1000 << true << true << "software";
        QTest::newRow("no display") << 0 << false << true << "software";
        QTest::newRow("only a legacy context") << 0 << true << false << "software";
    }
    void probe()
    {
        QFETCH(int, initializeFailures);
        QFETCH(bool, display);
        QFETCH(bool, modernContext);
        QFETCH(QString, backend);
        script = Script{initializeFailures, display, modernContext};
        const BackendProbe::Result result = BackendProbe::probeOpenGlWith(scriptedEgl());
        QCOMPARE(BackendProbe::decide(result), backend);
        QVERIFY(script.initializeCalls <= 5); // bounded: a dead display does not hold up start-up
        if (display && script.initializeCalls > initializeFailures)
            QCOMPARE(script.terminated, 1);
    }
    void missingEntryPoint()
    {
        BackendProbe::Egl::Calls calls = scriptedEgl();
        calls.chooseConfig = nullptr;
        QCOMPARE(BackendProbe::decide(BackendProbe::probeOpenGlWith(calls)), QStringLiteral("software"));
    }
};

QTEST_MAIN(TestBackendProbe)
#include "tst_backendprobe.moc"
