#include "base/fontsetup.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

// The program's parts come together headless: its QML compiles from the resources it ships, the
// glyphs its sidebar draws exist in a font of this machine (an empty box otherwise), and every
// symbol and emoji of its screens and messages is drawn from an outline font.
class tst_Smoke : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    void mainWindowCompiles()
    {
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
        QQmlEngine engine;
        QQmlComponent main(&engine, QUrl(QStringLiteral("qrc:/main.qml")));
        QVERIFY2(main.status() == QQmlComponent::Ready, qPrintable(main.errorString()));
        QQmlComponent settings(&engine, QUrl(QStringLiteral("qrc:/pages/SettingsPage.qml")));
        QVERIFY2(settings.status() == QQmlComponent::Ready, qPrintable(settings.errorString()));
    }

    void sidebarGlyphsHaveAFont()
    {
        QFile page(QStringLiteral(":/pages/SettingsPage.qml"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        // The glyphs of the sidebar's buttons: single symbols, not the tabs' colour emoji.
        static const QRegularExpression glyph(QStringLiteral("SidebarButton \\{[^}]*?icon: \"([^\"]+)\"|icon: [^\"]*\"([^\"]+)\" : \"([^\"]+)\""));
        QSet<uint> chars;
        for (auto it = glyph.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (int group = 1; group <= 3; ++group) {
                for (const uint c : m.captured(group).toUcs4())
                    chars.insert(c);
            }
        }
        QVERIFY(chars.size() >= 5);
        const QStringList families = QFontDatabase::families();
        for (const uint c : std::as_const(chars)) {
            bool found = false;
            for (const QString &family : families) {
                if (QRawFont::fromFont(QFont(family)).supportsCharacter(c)) {
                    found = true;
                    break;
                }
            }
            QVERIFY2(found, qPrintable(QStringLiteral("no font draws U+%1").arg(c, 4, 16, QLatin1Char('0'))));
        }
    }

    // Qt 6.4's scene graph overflows a glyph buffer when a styled text draws a colour bitmap
    // glyph: with the program's fonts, each symbol of the QML and of the C++ texts resolves to a
    // font that has it (no box) and holds no colour bitmaps (CBDT or sbix tables).
    void symbolsComeFromOutlineFonts()
    {
        QStringList files;
        for (QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.qml"), QStringLiteral("*.js")},
                             QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        QVERIFY(files.size() > 50);
        for (QDirIterator it(QStringLiteral(MQ_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                             QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        QMap<char32_t, QString> symbols; // code point -> a file that uses it
        for (const QString &path : std::as_const(files)) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            for (const char32_t c : QString::fromUtf8(file.readAll()).toUcs4()) {
                // Punctuation, arrows, shapes, dingbats and emoji; not the selectors and joiners
                // that have no glyph of their own.
                if (c >= 0x2010 && !(c >= 0xFE00 && c <= 0xFE0F) && c != 0x200D && !symbols.contains(c))
                    symbols.insert(c, path);
            }
        }
        QVERIFY(symbols.contains(0x1F5BC)); // the composition panel's picture icon
        QStringList wrong;
        for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
            const char32_t c = it.key();
            QTextLayout layout(QString::fromUcs4(&c, 1), QGuiApplication::font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun &run : layout.glyphRuns()) {
                const QRawFont font = run.rawFont();
                const bool colourBitmap = !font.fontTable("CBDT").isEmpty() || !font.fontTable("sbix").isEmpty();
                if (run.glyphIndexes().contains(0) || colourBitmap)
                    wrong << QStringLiteral("U+%1 (%2) from %3%4")
                                 .arg(uint(c), 4, 16, QLatin1Char('0')).arg(it.value(), font.familyName(),
                                      colourBitmap ? QStringLiteral(", a colour bitmap font") : QStringLiteral(", no glyph"));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("\n"))));
    }
};

QTEST_MAIN(tst_Smoke)
#include "tst_smoke.moc"
