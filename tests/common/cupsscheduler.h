#pragma once

#include "tests/common/testwaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

// A CUPS scheduler of our own (no root needed) listening on a socket in `root`, with cups-pdf
// queues whose documents stay in the spool folder. missing() says what is not installed (the
// caller skips); start() and addQueue() answer an empty text or why they failed (the caller
// fails: with CUPS installed the test must run). start() points CUPS_SERVER at the socket.
class CupsScheduler
{
public:
    ~CupsScheduler() { stop(); }

    static QString missing()
    {
        if (cupsd().isEmpty() || lpadmin().isEmpty() || !QFileInfo::exists(ppd()))
            return "cupsd, lpadmin or the cups-pdf PPD is not installed (packages cups and printer-driver-cups-pdf)";
        return {};
    }

    // `extraConfig` goes into cupsd.conf as it is (say "MultipleOperationTimeout 5\n").
    QString start(const QString &root, const QString &extraConfig = {})
    {
        if (const QString why = missing(); !why.isEmpty())
            return why;
        for (const char *sub : {"spool", "cache", "state", "tmp", "log"})
            QDir().mkpath(root + "/" + sub);
        // The scheduler runs its filters as an unprivileged user: the tree must be reachable.
        for (const QString &p : {QFileInfo(root).absolutePath(), root})
            QFile::setPermissions(p, QFile::Permissions(0x7755));
        QFile::setPermissions(root + "/tmp", QFile::Permissions(0x7777));
        m_socket = root + "/cups.sock";
        m_spool = root + "/spool";
        write(root + "/cupsd.conf", QStringLiteral("Listen %1\nLogLevel warn\nPreserveJobFiles Yes\nWebInterface No\n"
                                                   // Job records written at once, not up to 30 s
                                                   // later (tests read them while a job runs).
                                                   "DirtyCleanInterval 0\n"
                                                   "Browsing Off\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n")
                                        .arg(m_socket)
                                    + extraConfig);
        write(root + "/cups-files.conf",
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                             "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                             "FileDevice Yes\n")
                  .arg(root));
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd(), {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        if (!m_cupsd.waitForStarted(TestWaits::kLongMs))
            return "cupsd could not be started: " + m_cupsd.errorString();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(m_socket) && m_cupsd.state() == QProcess::Running && waited.elapsed() < TestWaits::kLongMs)
            QTest::qWait(50);
        if (!QFileInfo::exists(m_socket))
            return "cupsd did not come up: " + QString::fromLocal8Bit(m_cupsd.readAll());
        qputenv("CUPS_SERVER", m_socket.toUtf8());
        return {};
    }

    // A PDF queue with the given PPD option (for example "PageSize=Custom.6x4in"), on the given
    // device (a URI whose backend CUPS has; nothing is sent there while the queue only lists).
    QString addQueue(const QString &name, const QString &option, const QString &deviceUri = "file:///dev/null")
    {
        return run(lpadmin(), {"-p", name, "-E", "-v", deviceUri, "-P", ppd(), "-o", option});
    }

    // The same PDF queue with a copy of the driver description (written to `ppdCopy`) that offers
    // its listed paper sizes only, as many office printers do.
    QString addQueueWithoutCustomSizes(const QString &name, const QString &option, const QString &ppdCopy)
    {
        QFile in(ppd());
        if (!in.open(QIODevice::ReadOnly))
            return "cannot read " + ppd();
        QByteArray kept;
        bool inCustom = false; // the custom size's PostScript runs on to its *End line
        for (const QByteArray &line : in.readAll().split('\n')) {
            if (line.startsWith("*CustomPageSize") && !line.contains("*End"))
                inCustom = true;
            const bool drop = inCustom || line.contains("CustomPageSize");
            if (inCustom && line.startsWith("*End"))
                inCustom = false;
            if (!drop)
                kept += line + '\n';
        }
        write(ppdCopy, QString::fromLatin1(kept));
        return run(lpadmin(), {"-p", name, "-E", "-v", "file:///dev/null", "-P", ppdCopy, "-o", option});
    }

    QString removeQueue(const QString &name) { return run(lpadmin(), {"-x", name}); }

    // Queue states: "cupsreject", "cupsaccept", "cupsdisable" or "cupsenable" on `name`.
    QString admin(const QString &tool, const QString &name)
    {
        const QString path = QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin"});
        if (path.isEmpty())
            return tool + " is not installed";
        return run(path, {name});
    }

    QString spool() const { return m_spool; }

    QStringList documents() const
    {
        QStringList files;
        for (const QString &n : QDir(m_spool).entryList({"d*"}, QDir::Files, QDir::Name))
            files << QDir(m_spool).filePath(n);
        return files;
    }

    // The scheduler's job records (its control files) joined: they name each job's queue and title.
    QByteArray jobRecords() const
    {
        QByteArray all;
        for (const QString &n : QDir(m_spool).entryList({"c*"}, QDir::Files)) {
            QFile f(QDir(m_spool).filePath(n));
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    void stop()
    {
        if (m_cupsd.state() == QProcess::NotRunning)
            return;
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(TestWaits::kLongMs))
            m_cupsd.kill();
        m_cupsd.waitForFinished(TestWaits::kLongMs);
    }

private:
    static QString ppd() { return QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"); }
    static QString cupsd() { return QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/local/sbin"}); }
    static QString lpadmin() { return QStandardPaths::findExecutable("lpadmin", {"/usr/sbin", "/usr/bin"}); }
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        if (!p.waitForFinished(TestWaits::kLongMs) || p.exitCode() != 0)
            return QFileInfo(program).fileName() + " failed: " + QString::fromLocal8Bit(p.readAll());
        return {};
    }
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    QProcess m_cupsd;
    QString m_socket;
    QString m_spool;
};
