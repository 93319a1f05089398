#include "app/startupnotice.h"
#include "tests/common/testwaits.h"

#include <QImage>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

// The one window that says why start-up waits or stops: its texts are drawn, it stands in the
// middle of the screen whatever it says, and closing it ends the wait.
class tst_StartupNotice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("QT_QUICK_BACKEND", "software"); }

    void showsItsTextUntilClosed()
    {
        StartupNotice notice;
        const QString text = QStringLiteral("Cơ sở dữ liệu đang bị một chương trình khác giữ.");
        notice.show(text);
        QVERIFY(notice.window());
        QVERIFY(QTest::qWaitForWindowExposed(notice.window(), TestWaits::kLongMs));
        QCOMPARE(notice.text(), text);
        QCOMPARE(notice.title(), QString());
        // The text is drawn: light pixels on the dark ground.
        const QImage shot = notice.window()->grabWindow();
        int light = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                light += qGray(shot.pixel(x, y)) > 128;
        QVERIFY2(light > 50, qPrintable(QString::number(light)));
        notice.show(QStringLiteral("Ổ đĩa đã đầy"));
        QCOMPARE(notice.text(), QStringLiteral("Ổ đĩa đã đầy"));
        QVERIFY(notice.wait(10)); // still open: the wait runs out
        // A tap does not close a notice the start waits behind.
        QTest::mouseClick(notice.window(), Qt::LeftButton, {}, QPoint(notice.window()->width() / 2, notice.window()->height() / 2));
        QVERIFY(notice.wait(10));
        notice.window()->close();
        QVERIFY(!notice.wait(5000));
    }

    // Whatever the reason, the notice is one window, centred on the screen (without a window
    // manager nothing else places it); one that ends by itself closes at a tap.
    void everyReasonIsCentredOnTheScreen_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closesOnTap");
        QTest::newRow("locked database") << QString() << QStringLiteral("Cơ sở dữ liệu đang bị một chương trình khác giữ.\nĐang chờ và thử lại…") << false;
        QTest::newRow("full disk") << QString() << QStringLiteral("Ổ đĩa đã đầy: không ghi được dữ liệu vào /x.\nHãy giải phóng dung lượng, máy sẽ tự thử lại.") << false;
        QTest::newRow("damaged log kept") << QStringLiteral("Cơ sở dữ liệu: nhật ký ghi bị hỏng") << QStringLiteral("Bản sao của nhật ký được giữ ở /x.") << true;
        QTest::newRow("second copy") << QStringLiteral("Marquelan đang chạy") << QStringLiteral("Một cửa sổ Marquelan khác đang dùng dữ liệu của máy này.") << true;
    }

    void everyReasonIsCentredOnTheScreen()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, closesOnTap);
        StartupNotice notice;
        notice.setClosesOnTap(closesOnTap);
        notice.show(text, title);
        QVERIFY(notice.window());
        QVERIFY(QTest::qWaitForWindowExposed(notice.window(), TestWaits::kLongMs));
        QCOMPARE(notice.title(), title);
        QCOMPARE(notice.text(), text);
        const QRect screen = notice.window()->screen()->geometry();
        const QRect window = notice.window()->geometry();
        // (The offscreen platform offsets a window by a frame of 2 pixels.)
        QVERIFY2((window.center() - screen.center()).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("window at %1,%2 %3x%4 on a %5x%6 screen")
                                .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())
                                .arg(screen.width()).arg(screen.height())));
        if (closesOnTap) {
            QTest::mouseClick(notice.window(), Qt::LeftButton, {}, QPoint(window.width() / 2, window.height() / 2));
            QVERIFY(!notice.wait(5000));
        }
    }
};

QTEST_MAIN(tst_StartupNotice)
#include "tst_startupnotice.moc"
