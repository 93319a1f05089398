#include "app/startup.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QtTest>

// Texts with emoji in every style Qt Quick draws, on the OpenGL scene graph of a real X display,
// started the way the program starts. Qt 6.4 overflows a glyph buffer on the render thread when
// a styled text (Outline, Raised, Sunken) draws a colour bitmap emoji (the sanitizer build stops
// there at once); with the program's fonts every icon is drawn as an outline in the text's colour.
class tst_StyledText : public QObject
{
    Q_OBJECT
private slots:
    void emojiInEveryStyleDrawnInTextColour();
};

// Repeater's items are found through the visual tree, not the object tree.
static QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

void tst_StyledText::emojiInEveryStyleDrawnInTextColour()
{
    QQuickView view;
    view.setColor(QColor(0x30, 0x30, 0x30));
    view.resize(1880, 600);
    // The composition panel's picture, the hints' magnifier and hand, the payment test's test
    // tube (newer than Symbola) and a face an operator might type into an event name. Each text
    // is shown twice: in white, and in the background's own colour, where a glyph drawn in the
    // text's colour disappears and a colour bitmap glyph does not.
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        Grid {
            columns: 4; spacing: 8; x: 10; y: 10
            Repeater {
                model: 32
                Text {
                    readonly property int sample: Math.floor(index / 2)
                    readonly property bool hidden: index % 2 === 1
                    objectName: "sample" + index
                    text: "🖼️🔍✋🧪😀"
                    color: hidden ? "#303030" : "white"
                    styleColor: hidden ? "#303030" : "black"
                    style: [Text.Normal, Text.Outline, Text.Raised, Text.Sunken][sample % 4]
                    font.pixelSize: [14, 22, 48, 72][Math.floor(sample / 4)]
                    font.bold: Math.floor(sample / 4) % 2 === 1
                }
            }
        })", QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    auto *root = qobject_cast<QQuickItem *>(component.create(view.rootContext()));
    QVERIFY(root);
    root->setParentItem(view.contentItem());
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, TestWaits::kLongMs));
    QTRY_VERIFY_WITH_TIMEOUT(swapped.count() >= 2, TestWaits::kLongMs);
    QVERIFY(view.rendererInterface());
    // The hardware path is the one under test; the software renderer never took it.
    QCOMPARE(view.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);

    const QImage shot = view.grabWindow().convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("MQ_STYLEDTEXT_SHOT"))
        shot.save(qEnvironmentVariable("MQ_STYLEDTEXT_SHOT"));
    const qreal dpr = shot.devicePixelRatio();
    QStringList problems;
    for (int i = 0; i < 32; ++i) {
        QQuickItem *text = findItem(root, QStringLiteral("sample%1").arg(i));
        QVERIFY(text);
        const QRectF area = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        const QRect pixels((area.topLeft() * dpr).toPoint(), (area.size() * dpr).toSize());
        QVERIFY(shot.rect().contains(pixels));
        int ink = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if (qAbs(qRed(c) - 0x30) > 8 || qAbs(qGreen(c) - 0x30) > 8 || qAbs(qBlue(c) - 0x30) > 8)
                    ++ink;
            }
        }
        const bool hidden = i % 2 == 1;
        // Five icons leave ink in a good part of their box; blanks would not.
        const bool wrong = hidden ? ink > 0 : ink < pixels.width() * pixels.height() / 20;
        if (wrong)
            problems << QStringLiteral("%1 sample %2 (style %3, %4 px): %5 of %6 pixels inked")
                            .arg(hidden ? QStringLiteral("hidden") : QStringLiteral("white")).arg(i / 2)
                            .arg(i / 2 % 4).arg(text->property("font").value<QFont>().pixelSize())
                            .arg(ink).arg(pixels.width() * pixels.height());
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    Startup::prepareEnvironment([] { return BackendProbe::Result{true, 0xB000, QStringLiteral("opengl")}; });
    qunsetenv("QT_IM_MODULE"); // the virtual keyboard is not under test here
    QGuiApplication app(argc, argv);
    tst_StyledText test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_styledtext.moc"
