#include "base/fontsetup.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The fonts the program lets fontconfig offer, seen through fontconfig's own tools: the colour
// bitmap emoji font of this machine is hidden, emoji still have an outline font, the system's
// configuration still applies, and a process that inherits the guard keeps it.
class TestFontSetup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hidesColourBitmapFonts();
    void includesTheConfigurationItWasGiven();
    void inheritedGuardIsKept();
    void unwritableFolderChangesNothing();

private:
    // Runs a fontconfig tool with FONTCONFIG_FILE as given (unset when empty).
    static QString fc(const QString &tool, const QStringList &args, const QString &configFile);

    QTemporaryDir m_tmp;
    QByteArray m_saved;
    bool m_wasSet = false;
};

QString TestFontSetup::fc(const QString &tool, const QStringList &args, const QString &configFile)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (configFile.isEmpty())
        env.remove(QStringLiteral("FONTCONFIG_FILE"));
    else
        env.insert(QStringLiteral("FONTCONFIG_FILE"), configFile);
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(TestWaits::kLongMs) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(tool, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestFontSetup::init()
{
    QVERIFY(m_tmp.isValid());
    m_wasSet = qEnvironmentVariableIsSet("FONTCONFIG_FILE");
    m_saved = qgetenv("FONTCONFIG_FILE");
    qunsetenv("FONTCONFIG_FILE");
}

void TestFontSetup::cleanup()
{
    if (m_wasSet)
        qputenv("FONTCONFIG_FILE", m_saved);
    else
        qunsetenv("FONTCONFIG_FILE");
}

void TestFontSetup::hidesColourBitmapFonts()
{
    const QStringList colourBitmaps{QStringLiteral(":color=true:outline=false"), QStringLiteral("family"),
                                    QStringLiteral("file")};
    // scripts/setup installs the emoji font: without it this test would show nothing.
    const QString system = fc(QStringLiteral("fc-list"), colourBitmaps, {});
    QVERIFY2(system.contains(QLatin1String("Noto Color Emoji")), qPrintable(system));

    const QString folder = m_tmp.filePath(QStringLiteral("runtime/marquelan"));
    QVERIFY(FontSetup::install(folder));
    const QString config = qEnvironmentVariable("FONTCONFIG_FILE");
    QCOMPARE(QFileInfo(config).absolutePath(), QDir(folder).absolutePath());

    QCOMPARE(fc(QStringLiteral("fc-list"), colourBitmaps, config), QString());
    // The system's other fonts stay: plain text and the emoji in outline form.
    QCOMPARE(fc(QStringLiteral("fc-match"), {QStringLiteral("sans-serif"), QStringLiteral("--format=%{family[0]}")}, config),
             fc(QStringLiteral("fc-match"), {QStringLiteral("sans-serif"), QStringLiteral("--format=%{family[0]}")}, {}));
    const QString emoji = fc(QStringLiteral("fc-match"),
                             {QStringLiteral(":charset=1f5bc"), QStringLiteral("--format=%{family[0]} %{outline} %{color}")}, config);
    QCOMPARE(emoji, QStringLiteral("Symbola True False"));

    // A second start finds the same file and writes nothing new.
    qunsetenv("FONTCONFIG_FILE");
    QVERIFY(FontSetup::install(folder));
    QCOMPARE(qEnvironmentVariable("FONTCONFIG_FILE"), config);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
}

void TestFontSetup::includesTheConfigurationItWasGiven()
{
    // A configuration set for the machine (here: one alias on top of the system's, at a path
    // that needs escaping in XML) still counts under the guard.
    const QString own = m_tmp.filePath(QStringLiteral("fonts & <own>.conf"));
    QFile file(own);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig><include>fonts.conf</include>"
               "<alias><family>Booth Headline</family><prefer><family>DejaVu Serif</family></prefer></alias>"
               "</fontconfig>\n");
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(own));
    QVERIFY(FontSetup::install(m_tmp.filePath(QStringLiteral("guard"))));
    const QString config = qEnvironmentVariable("FONTCONFIG_FILE");
    QVERIFY(config != own);
    QCOMPARE(fc(QStringLiteral("fc-match"), {QStringLiteral("Booth Headline"), QStringLiteral("--format=%{family[0]}")}, config),
             QStringLiteral("DejaVu Serif"));
    QCOMPARE(fc(QStringLiteral("fc-list"), {QStringLiteral(":color=true:outline=false"), QStringLiteral("family")}, config),
             QString());
}

void TestFontSetup::inheritedGuardIsKept()
{
    // A child of the program (or a test's child process) inherits FONTCONFIG_FILE: including it
    // again would make fontconfig read the guard inside itself.
    const QString folder = m_tmp.filePath(QStringLiteral("parent"));
    QVERIFY(FontSetup::install(folder));
    const QString inherited = qEnvironmentVariable("FONTCONFIG_FILE");
    const QString childFolder = m_tmp.filePath(QStringLiteral("child"));
    QVERIFY(FontSetup::install(childFolder));
    QCOMPARE(qEnvironmentVariable("FONTCONFIG_FILE"), inherited);
    QVERIFY(!QFileInfo::exists(childFolder));
}

void TestFontSetup::unwritableFolderChangesNothing()
{
    // A folder below a regular file cannot be made, not even by root.
    QFile blocker(m_tmp.filePath(QStringLiteral("plain-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("FONTCONFIG_FILE", "fonts.conf");
    QVERIFY(!FontSetup::install(m_tmp.filePath(QStringLiteral("plain-file/marquelan"))));
    QCOMPARE(qgetenv("FONTCONFIG_FILE"), QByteArray("fonts.conf"));
}

QTEST_GUILESS_MAIN(TestFontSetup)
#include "tst_fontsetup.moc"
