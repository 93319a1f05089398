// The printer tools' file chooser: the booth's touch picker in a window of its own, waited for
// as a modal dialog. Driven here the way an operator's taps end it: a file chosen, or cancelled.
#include "app/imagefilechooser.h"
#include "frames/imagefoldermodel.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <memory>

// Drives ImageFileChooser as the printer tools use it: choose() blocks in its own wait, so each
// test schedules its taps beforehand with whenShown and reads the result once choose() returns.
class TestImageFileChooser : public QObject
{
    Q_OBJECT

private:
    // Sandbox directory holding the Pictures folders and images each test creates.
    TestSandbox m_dir;

    // Finds the chooser's window by its visible state and exact title. The title must match the
    // one the tests pass to choose(). A hidden window does not count, so a null result also means
    // the window has gone away.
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
        // The timer has no parent and polls every 20 ms. It has to fire from events dispatched
        // inside choose()'s wait, because the test's own code does not run again until that call
        // returns.
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            QQuickWindow *window = chooserWindow();
            QObject *picker = window ? window->property("picker").value<QObject *>() : nullptr;
            // Waits until the window exposes a picker and the picker is visible, so the act never
            // runs against a window that is still being built.
            if (!picker || !picker->property("visible").toBool())
                return;
            // The timer is scheduled for deletion before act runs, which ends the polling.
            poll->deleteLater();
            act(window, picker);
        });
        poll->start(20);
    }

private slots:
    // Only the first ';;' entry's parenthesised patterns are used; "Images (*.png *.jpg);;All
    // (*.*)" gives *.png and *.jpg. Bare text is split on spaces, and an empty filter gives an
    // empty list.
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

    // The three ways an operator can end the wait: accepting a file, the picker's own close, or
    // closing the window.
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
        // The name has Vietnamese letters, a space and '#'. '#' is percent-encoded in the file URL
        // the picker hands back, so the chosen path only matches if the chooser decodes the URL
        // into a local path.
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
        // Captures by reference. This holds because the act runs before choose() returns, while
        // these locals are alive.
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
        // Returns the chosen local path, or an empty string when the picker is cancelled or its
        // window is closed.
        const QString chosen = chooser.choose("Select Image to Print", folder, "Images (*.png *.jpg);;All (*.*)");
        QVERIFY(shown);
        QCOMPARE(chosen, how == "choose" ? photo : QString());
        // The picker receives only the first filter entry's patterns and one extra place, whose
        // path is the starting folder.
        QCOMPARE(filters, QStringList({"*.png", "*.jpg"}));
        QCOMPARE(places.size(), 1);
        QCOMPARE(places[0].toMap().value("path").toString(), folder);
        // Checked for every way of ending, since chooserWindow only sees visible windows.
        QTRY_VERIFY(!chooserWindow()); // gone with the call, on this thread
    }

    // The picker opened, closed and opened again on the same folder, the way every console
    // choice reopens it: a file saved into the folder in between is among its tiles.
    void reopenedPickerListsANewFile()
    {
        // A subfolder, so the picker's first view (Pictures) lists it as the folder "Khung".
        const QString folder = m_dir.filePath("Pictures/Khung");
        QVERIFY(QDir().mkpath(folder));
        QImage image(40, 60, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QVERIFY(image.save(folder + "/khung1.png"));

        QQmlEngine engine;
        ImageFolderModel folders;
        engine.rootContext()->setContextProperty("imageFolders", &folders);
        // The inline QML is given a qrc URL so that import "components" resolves against the
        // resources, where ImageFilePicker lives.
        QQmlComponent component(&engine);
        component.setData(R"(import QtQuick
import "components"
Window {
    property alias picker: picker
    width: 1024; height: 700; visible: true
    ImageFilePicker { id: picker; title: "Chọn khung" }
})", QUrl(QStringLiteral("qrc:/reopen.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QObject *picker = window->property("picker").value<QObject *>();
        // The picker's grid must carry the objectName pickerGrid. Its count bounds how many model
        // rows are read as shown tiles.
        QObject *grid = picker->findChild<QObject *>("pickerGrid");
        QVERIFY(grid);
        // Tile names are read from the folder model, up to the grid's count.
        const auto shown = [&] {
            QStringList names;
            for (int i = 0; i < grid->property("count").toInt(); ++i)
                names << folders.data(folders.index(i), ImageFolderModel::NameRole).toString();
            return names;
        };

        QVERIFY(QMetaObject::invokeMethod(picker, "openPicker"));
        // openPicker starts in the parent folder, so "Khung" appears before the test navigates
        // into it.
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains("Khung"), TestWaits::kLongMs); // Pictures, opened first
        QVERIFY(folders.open(folder));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList({"khung1.png"}), TestWaits::kLongMs);
        QVERIFY(QMetaObject::invokeMethod(picker, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!picker->property("visible").toBool(), TestWaits::kLongMs);

        // Written while the picker is closed. The reopen below must rescan the folder to list both
        // files.
        QVERIFY(image.save(folder + "/khung2.png"));
        QVERIFY(QMetaObject::invokeMethod(picker, "openPicker"));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList({"khung1.png", "khung2.png"}), TestWaits::kLongMs);
        // The model stays on the folder opened earlier; cleanPath makes the comparison independent
        // of how the path was written.
        QCOMPARE(folders.folder(), QDir::cleanPath(folder));
    }

    // With no engine, choose() warns and returns empty. ignoreMessage must come before the call,
    // or the expected warning fails the test.
    void withoutEngine()
    {
        ImageFileChooser chooser(nullptr);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*no QML engine.*"));
        QCOMPARE(chooser.choose("Select Image to Print", m_dir.path(), "*.png"), QString());
    }
};

QTEST_MAIN(TestImageFileChooser)
#include "tst_imagefilechooser.moc"
