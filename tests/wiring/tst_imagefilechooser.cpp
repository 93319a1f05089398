// The printer tools' file chooser: the booth's touch picker in a window of its own, waited for
// as a modal dialog. Driven here the way an operator's taps end it: a file chosen, or cancelled.
#include "app/imagefilechooser.h"
#include "frames/imagefoldermodel.h"
#include "tests/common/testsandbox.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

class TestImageFileChooser : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;

    static QQuickWindow *chooserWindow()
    {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->isVisible() && q->title() == "Select Image to Print")
                return q;
        }
        return nullptr;
    }

    // Runs `act` on the shown picker once it is up, from inside the chooser's own wait.
    static void whenShown(std::function<void(QQuickWindow *, QObject *)> act)
    {
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            QQuickWindow *window = chooserWindow();
            QObject *picker = window ? window->property("picker").value<QObject *>() : nullptr;
            if (!picker || !picker->property("visible").toBool())
                return;
            poll->deleteLater();
            act(window, picker);
        });
        poll->start(20);
    }

private slots:
    void patterns_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("first entry") << "Image Files (*.jpg *.jpeg *.png *.bmp *.tiff *.tif);;All Files (*.*)"
                                     << QStringList({"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tiff", "*.tif"});
        QTest::newRow("bare patterns") << "*.png *.jpg" << QStringList({"*.png", "*.jpg"});
        QTest::newRow("empty") << "" << QStringList();
    }

    void patterns()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, patterns);
        QCOMPARE(ImageFileChooser::patterns(filter), patterns);
    }

    void chooseOrCancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file chosen") << "choose";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("window closed") << "close";
    }

    void chooseOrCancel()
    {
        QFETCH(QString, how);
        const QString folder = m_dir.filePath("Pictures");
        QVERIFY(QDir().mkpath(folder));
        const QString photo = folder + "/ảnh cưới #1.png";
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(photo));

        QQmlEngine engine;
        ImageFolderModel folders;
        engine.rootContext()->setContextProperty("imageFolders", &folders);
        ImageFileChooser chooser(&engine);
        QVariantList places;
        QStringList filters;
        bool shown = false;
        whenShown([&](QQuickWindow *window, QObject *picker) {
            shown = true;
            places = picker->property("extraPlaces").toList();
            filters = picker->property("nameFilters").toStringList();
            if (how == "choose")
                QMetaObject::invokeMethod(picker, "accepted",
                                          Q_ARG(QVariant, QVariantList{QUrl::fromLocalFile(photo).toString()}));
            else if (how == "cancel")
                QMetaObject::invokeMethod(picker, "close");
            else
                window->close();
        });
        const QString chosen = chooser.choose("Select Image to Print", folder, "Images (*.png *.jpg);;All (*.*)");
        QVERIFY(shown);
        QCOMPARE(chosen, how == "choose" ? photo : QString());
        QCOMPARE(filters, QStringList({"*.png", "*.jpg"}));
        QCOMPARE(places.size(), 1);
        QCOMPARE(places[0].toMap().value("path").toString(), folder);
        QTRY_VERIFY(!chooserWindow()); // gone with the call, on this thread
    }

    void withoutEngine()
    {
        ImageFileChooser chooser(nullptr);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*no QML engine.*"));
        QCOMPARE(chooser.choose("Select Image to Print", m_dir.path(), "*.png"), QString());
    }
};

QTEST_MAIN(TestImageFileChooser)
#include "tst_imagefilechooser.moc"
