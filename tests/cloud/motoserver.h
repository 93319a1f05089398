#pragma once
// A moto server for the cloud tests: its own port, signature checks on, prepared with a user, an
// access key and a bucket; read back with the server's own client (moto_helper.py).

#include "tests/common/testwaits.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

inline constexpr const char *kMotoBucket = "booth-test";

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One moto server on its own port, prepared with a user, an access key and the bucket.
class MotoServer
{
public:
    ~MotoServer() { stop(); }

    bool start(quint16 port)
    {
        m_port = port;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("INITIAL_NO_AUTH_ACTION_COUNT"), QStringLiteral("5"));
        m_process.setProcessEnvironment(env);
        // Its request log would drown the test's own output.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("python3"), {"-m", "moto.server", "-p", QString::number(port)});
        if (!m_process.waitForStarted(TestWaits::kLongMs))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < TestWaits::kLongMs) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100))
                break;
            QTest::qWait(100);
        }
        const QJsonObject keys = QJsonDocument::fromJson(helper({"setup", QString::number(port), kMotoBucket})).object();
        m_key = keys.value("key").toString();
        m_secret = keys.value("secret").toString();
        return !m_key.isEmpty();
    }
    void stop()
    {
        if (m_helper.state() != QProcess::NotRunning) {
            m_helper.closeWriteChannel();
            if (!m_helper.waitForFinished(TestWaits::kLongMs)) {
                m_helper.kill();
                m_helper.waitForFinished(TestWaits::kLongMs);
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(TestWaits::kLongMs)) {
            m_process.kill();
            m_process.waitForFinished(TestWaits::kLongMs);
        }
    }
    // Key -> SHA-256 of every object in the bucket, read with the server's own client.
    QJsonObject objects()
    {
        return QJsonDocument::fromJson(helper({"objects", QString::number(m_port), m_key, m_secret, kMotoBucket})).object();
    }
    // Key -> MD5 of every object in the bucket, from the server's own listing (one request).
    QJsonObject objectMd5s()
    {
        return QJsonDocument::fromJson(helper({"md5s", QString::number(m_port), m_key, m_secret, kMotoBucket})).object();
    }
    // Empties the bucket.
    bool clear()
    {
        return helper({"clear", QString::number(m_port), m_key, m_secret, kMotoBucket}).trimmed() == "ok";
    }
    // Creates a statistics table (hash "hwid", range "sk") with the prepared key.
    bool createTable(const QString &table)
    {
        return helper({"table", QString::number(m_port), m_key, m_secret, table}).trimmed() == "ok";
    }
    // Every item of the table, in DynamoDB's typed form, read with the server's own client.
    QJsonArray items(const QString &table)
    {
        return QJsonDocument::fromJson(helper({"items", QString::number(m_port), m_key, m_secret, table})).array();
    }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString key() const { return m_key; }
    QString secret() const { return m_secret; }

private:
    // One helper process answers every call: starting Python with boto3 costs seconds on a loaded
    // machine.
    QByteArray helper(const QStringList &args)
    {
        if (m_helper.state() == QProcess::NotRunning) {
            m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_helper.start(QStringLiteral("python3"), {QStringLiteral(MQ_TEST_DATA_DIR "/moto_helper.py"), QStringLiteral("serve")});
            if (!m_helper.waitForStarted(TestWaits::kLongMs))
                return {};
        }
        m_helper.write(args.join(QLatin1Char('\t')).toUtf8() + '\n');
        while (!m_helper.canReadLine()) {
            if (m_helper.state() == QProcess::NotRunning || !m_helper.waitForReadyRead(300000))
                return {};
        }
        return m_helper.readLine();
    }

    QProcess m_process;
    QProcess m_helper;
    quint16 m_port = 0;
    QString m_key;
    QString m_secret;
};
