#include <QFile>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>
#include <QtTest>

// The program's parts come together headless: its QML compiles from the resources it ships, and
// the glyphs its sidebar draws exist in a font of this machine (an empty box otherwise).
class tst_Smoke : public QObject
{
    Q_OBJECT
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
};

QTEST_MAIN(tst_Smoke)
#include "tst_smoke.moc"
