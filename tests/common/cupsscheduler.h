#pragma once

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

    QString start(const QString &root)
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
                                                   "Browsing Off\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n")
                                        .arg(m_socket));
        write(root + "/cups-files.conf",
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                             "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                             "FileDevice Yes\n")
                  .arg(root));
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd(), {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        if (!m_cupsd.waitForStarted(5000))
            return "cupsd could not be started: " + m_cupsd.errorString();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(m_socket) && m_cupsd.state() == QProcess::Running && waited.elapsed() < 10000)
            QTest::qWait(50);
        if (!QFileInfo::exists(m_socket))
            return "cupsd did not come up: " + QString::fromLocal8Bit(m_cupsd.readAll());
        qputenv("CUPS_SERVER", m_socket.toUtf8());
        return {};
    }

    // A PDF queue with the given PPD option (for example "PageSize=Custom.6x4in").
    QString addQueue(const QString &name, const QString &option)
    {
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        admin.start(lpadmin(), {"-p", name, "-E", "-v", "file:///dev/null", "-P", ppd(), "-o", option});
        if (!admin.waitForFinished(15000) || admin.exitCode() != 0)
            return "lpadmin failed: " + QString::fromLocal8Bit(admin.readAll());
        return {};
    }

    QString spool() const { return m_spool; }

    QStringList documents() const
    {
        QStringList files;
        for (const QString &n : QDir(m_spool).entryList({"d*"}, QDir::Files, QDir::Name))
            files << QDir(m_spool).filePath(n);
        return files;
    }

    void stop()
    {
        if (m_cupsd.state() == QProcess::NotRunning)
            return;
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000))
            m_cupsd.kill();
        m_cupsd.waitForFinished(2000);
    }

private:
    static QString ppd() { return QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"); }
    static QString cupsd() { return QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/local/sbin"}); }
    static QString lpadmin() { return QStandardPaths::findExecutable("lpadmin", {"/usr/sbin", "/usr/bin"}); }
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
