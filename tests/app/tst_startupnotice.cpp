#include "app/startupnotice.h"

#include <QImage>
#include <QQuickWindow>
#include <QtTest>

// The window that says why start-up waits: its text is drawn, and closing it ends the wait.
class tst_StartupNotice : public QObject
{
    Q_OBJECT
private slots:
    void showsItsTextUntilClosed()
    {
        qputenv("QT_QUICK_BACKEND", "software");
        StartupNotice notice;
        const QString text = QStringLiteral("Cơ sở dữ liệu đang bị một chương trình khác giữ.");
        notice.show(text);
        QVERIFY(notice.window());
        QVERIFY(QTest::qWaitForWindowExposed(notice.window()));
        QCOMPARE(notice.text(), text);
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
        notice.window()->close();
        QVERIFY(!notice.wait(5000));
    }
};

QTEST_MAIN(tst_StartupNotice)
#include "tst_startupnotice.moc"
