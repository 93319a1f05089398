#include "base/fontsetup.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QtQuickTest>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>

// Writes the shots and frames the QML cases use and publishes their folder as "fixtureDir", and
// `longWaitMs`, the bound of a wait for the renderer, a picture or a timer of the page.
class CompositionFixtures : public QObject
{
    Q_OBJECT
public:
    // Built before the application: the program's fonts (colour bitmap fonts hidden).
    CompositionFixtures() { FontSetup::install(); }

public slots:
    void applicationAvailable()
    {
        writeShot(QStringLiteral("shot_landscape.jpg"), 300, 200, Qt::red);
        writeShot(QStringLiteral("shot_portrait.jpg"), 200, 300, Qt::green);
        writeShot(QStringLiteral("shot_square.png"), 240, 240, Qt::blue);
        writeShot(QStringLiteral("shot_wide.png"), 400, 100, Qt::yellow);
        writeFrame(QStringLiteral("frame_a.png"), 600, 400, {QRect(40, 40, 240, 320), QRect(320, 40, 240, 320)});
        writeFrame(QStringLiteral("frame_b.png"), 400, 600, {QRect(40, 40, 320, 240)});
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureDir"), m_dir.path());
        engine->rootContext()->setContextProperty(QStringLiteral("longWaitMs"), TestWaits::kLongMs);
    }

private:
    void writeShot(const QString &name, int w, int h, const QColor &colour)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        QPainter p(&img);
        p.fillRect(0, 0, w / 4, h, Qt::black); // left edge marker, so mirroring shows
        p.end();
        img.save(m_dir.filePath(name));
    }

    void writeFrame(const QString &name, int w, int h, const QList<QRect> &holes)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &r : holes)
            p.fillRect(r, Qt::transparent);
        p.end();
        img.save(m_dir.filePath(name), "PNG");
    }

    TestSandbox m_dir;
};

QUICK_TEST_MAIN_WITH_SETUP(compositionscreen, CompositionFixtures)

#include "main.moc"
