// Prints through a real CUPS scheduler of our own with a PDF queue named like a DNP printer, and
// checks the documents the queue received.
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class TestCupsPrint : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    QProcess m_cupsd;
    QString m_socket;
    QString m_spool;

    bool writeFile(const QString &path, const QString &text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
    }

    QStringList spooledDocuments() const
    {
        QStringList files;
        const auto names = QDir(m_spool).entryList({"d*"}, QDir::Files, QDir::Name);
        for (const QString &n : names)
            files << QDir(m_spool).filePath(n);
        return files;
    }

    QByteArray controlRecords() const
    {
        QByteArray all;
        for (const QString &n : QDir(m_spool).entryList({"c*"}, QDir::Files)) {
            QFile f(QDir(m_spool).filePath(n));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/local/sbin"});
        const QString lpadmin = QStandardPaths::findExecutable("lpadmin", {"/usr/sbin", "/usr/bin"});
        const QString ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
        if (cupsd.isEmpty() || lpadmin.isEmpty() || !QFileInfo::exists(ppd))
            QSKIP("CUPS integration skipped: cupsd, lpadmin or the cups-pdf PPD is not installed "
                  "(packages cups and printer-driver-cups-pdf)");

        const QString root = m_dir.filePath("cups");
        for (const char *sub : {"spool", "cache", "state", "tmp", "log"})
            QVERIFY(QDir().mkpath(root + "/" + sub));
        // The scheduler runs its filters as an unprivileged user: the tree must be reachable.
        for (const QString &p : {m_dir.path(), root})
            QFile::setPermissions(p, QFile::Permissions(0x7755));
        QFile::setPermissions(root + "/tmp", QFile::Permissions(0x7777));
        m_socket = root + "/cups.sock";
        m_spool = root + "/spool";
        QVERIFY(writeFile(root + "/cupsd.conf",
                          QStringLiteral("Listen %1\nLogLevel warn\nPreserveJobFiles Yes\nWebInterface No\n"
                                         "Browsing Off\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n")
                              .arg(m_socket)));
        QVERIFY(writeFile(root + "/cups-files.conf",
                          QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                                         "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                         "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                         "FileDevice Yes\n")
                              .arg(root)));

        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd, {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        if (!m_cupsd.waitForStarted(5000))
            QSKIP(qPrintable("CUPS integration skipped: cupsd could not be started: " + m_cupsd.errorString()));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(m_socket) && m_cupsd.state() == QProcess::Running && waited.elapsed() < 10000)
            QTest::qWait(50);
        if (!QFileInfo::exists(m_socket))
            QSKIP(qPrintable("CUPS integration skipped: cupsd did not come up: "
                             + QString::fromLocal8Bit(m_cupsd.readAll())));

        qputenv("CUPS_SERVER", m_socket.toUtf8());
        // The sheet is 6x4 as a DNP driver defines it; the job turns it to portrait.
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(lpadmin, {"-p", "DS-RX1", "-E", "-v", "file:///dev/null", "-P", ppd, "-o", "PageSize=Custom.6x4in"});
        if (!admin.waitForFinished(15000) || admin.exitCode() != 0)
            QSKIP(qPrintable("CUPS integration skipped: lpadmin failed: " + QString::fromLocal8Bit(admin.readAll())));
        PrintSpooler::setSystem(nullptr); // the platform's own spooler: CUPS
    }

    void cleanupTestCase()
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000))
                m_cupsd.kill();
            m_cupsd.waitForFinished(2000);
        }
    }

    void queueIsListedOnline()
    {
        QVERIFY(PrintSpooler::system()->printerNames().contains("DS-RX1"));
        QCOMPARE(PrinterManager::spoolerOnlineCheck("DS-RX1"), PrinterManager::SpoolerState::Online);
        QVERIFY(PrinterManager::printerIdentity("DS-RX1").startsWith("DS-RX1 "));
        QCOMPARE(PrinterManager::spoolerOnlineCheck("DS-RX9"), PrinterManager::SpoolerState::NotFound);
    }

    void printsTwoCopiesOfA4x6Sheet()
    {
        const QString image = m_dir.filePath("sheet.jpg");
        QImage sheet(1200, 1800, QImage::Format_RGB32);
        sheet.fill(QColor(30, 90, 200));
        QVERIFY(sheet.save(image, "JPG", 95));

        // Through the request, as the screens print: three photos of a cut sheet are two sheets,
        // spooled from the manager's job thread.
        PrinterManager manager;
        PrinterConfig config;
        manager.setConfig(&config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(image, 3, "6x4", 300, true, false);
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Print job sent: 2 copies"));

        QTRY_COMPARE_WITH_TIMEOUT(spooledDocuments().size(), 2, 20000);
        const QRegularExpression mediaBox(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
        const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
        for (const QString &path : spooledDocuments()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray pdf = f.readAll();
            QVERIFY2(pdf.startsWith("%PDF-"), qPrintable(path));
            const QString text = QString::fromLatin1(pdf);
            QCOMPARE(text.count(page), 1); // one page per copy
            const auto m = mediaBox.match(text);
            QVERIFY(m.hasMatch());
            QCOMPARE(qRound(m.captured(1).toDouble()), 288); // 4 in
            QCOMPARE(qRound(m.captured(2).toDouble()), 432); // 6 in
        }
        // The scheduler writes its job records a moment after the job: wait for the names.
        QTRY_VERIFY_WITH_TIMEOUT(controlRecords().contains("APP Print - Copy 1")
                                     && controlRecords().contains("APP Print - Copy 2"),
                                 20000);
    }
};

QTEST_MAIN(TestCupsPrint)
#include "tst_cupsprint.moc"
