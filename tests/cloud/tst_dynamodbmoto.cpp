// Statistics items against a real DynamoDB-compatible server (moto) that checks every signature.
#include "base/configmanager.h"
#include "cloud/dynamodbclient.h"
#include "tests/cloud/motoserver.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {
// The table is created once in initTestCase and named in every config that configure() writes.
constexpr const char *kTable = "booth-stats";

// Items by sort key, each attribute as its typed text ("S:..." or "N:...").
QMap<QString, QMap<QString, QString>> byKey(const QJsonArray &items)
{
    QMap<QString, QMap<QString, QString>> out;
    for (const QJsonValue &v : items) {
        QMap<QString, QString> row;
        const QJsonObject item = v.toObject();
        for (auto it = item.begin(); it != item.end(); ++it) {
            const QJsonObject typed = it.value().toObject();
            row.insert(it.key(), typed.begin().key() + ':' + typed.begin().value().toString());
        }
        out.insert(row.value("sk").mid(2), row);
    }
    return out;
}
} // namespace

class TestDynamoDBMoto : public QObject
{
    Q_OBJECT

    bool configure(ConfigManager &config, const QString &secret)
    {
        // Each call writes a new file (key-1.json, key-2.json, …) into the sandbox. The S3 block
        // holds placeholder values; only the DynamoDB block points at moto, with the secret under
        // test. It returns whatever loadConfig reports.
        const QString path = m_sandbox.filePath(QStringLiteral("key-%1.json").arg(++m_configs));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QJsonDocument(QJsonObject{
                                  {"aws_s3_settings", QJsonObject{{"bucket_name", "b"}, {"region", "us-east-1"},
                                                                  {"access_key_id", "x"}, {"secret_access_key", "y"}}},
                                  {"aws_dynamodb_settings",
                                   QJsonObject{{"table_name", kTable}, {"region", "us-east-1"},
                                               {"access_key_id", m_moto.key()}, {"secret_access_key", secret},
                                               {"endpoint", m_moto.endpoint()}}}})
                    .toJson());
        f.close();
        return config.loadConfig(path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_moto.start(freePort()));
        QVERIFY(m_moto.createTable(kTable));
    }

    void itemShapes()
    {
        // Example: 2026-05-10 14:03:09 UTC formats as 20260510T140309Z, i.e. date T time Z with no
        // separators.
        const QDateTime now(QDate(2026, 5, 10), QTime(14, 3, 9), Qt::UTC);
        QCOMPARE(DynamoDBClient::timestamp(now), QStringLiteral("20260510T140309Z"));
        const QJsonObject session = DynamoDBClient::sessionItem("HW1", 3, "s9", "DNP", 4, 2, 1, "done", now);
        QCOMPARE(session.value("total_prints").toObject().value("N").toString(), QStringLiteral("3"));
        QCOMPARE(session.value("sk").toObject().value("S").toString(), QStringLiteral("SESSION#3#s9"));
        const QJsonObject event = DynamoDBClient::eventItem("HW1", 3, "YEP", 10, -5, 0, now);
        QCOMPARE(event.value("prints_cut").toObject().value("N").toString(), QStringLiteral("-5"));
        // An empty endpoint gives the regional AWS host. A given endpoint keeps its scheme, host
        // and non-default port, but drops the path and the default 443.
        QCOMPARE(DynamoDBClient::endpointUrl("ap-southeast-1", {}), QStringLiteral("https://dynamodb.ap-southeast-1.amazonaws.com/"));
        QCOMPARE(DynamoDBClient::endpointUrl("x", "http://127.0.0.1:5000"), QStringLiteral("http://127.0.0.1:5000/"));
        QCOMPARE(DynamoDBClient::endpointUrl("x", "https://db.example:443/base"), QStringLiteral("https://db.example/"));
    }

    // Every item kind lands and reads back equal; two revenue records of one second both stay.
    void putsLandAndReadBack()
    {
        ConfigManager config;
        QVERIFY(configure(config, m_moto.secret()));
        DynamoDBClient client(&config);
        QSignalSpy errors(&client, &DynamoDBClient::operationError);
        // The spy watches the client's internal QNetworkAccessManager. The four sync calls below
        // should produce four finished replies, and the wait relies on that count.
        QSignalSpy done(client.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        client.syncEventData("HW-A", 7, "Tiệc cưới", 42, 3, 5);
        client.syncSessionData("HW-A", 7, "session_1", "DNP DS620", 4, 1, 2, "printed");
        client.syncRevenueRecord("HW-A", 7, "Tiệc cưới", "session_1", "2026-05-10T14:03:09", 2, 60000, 100000, 0,
                                 40000, "cash");
        // Both revenue records share the same timestamp to the second. The test expects two
        // distinct items whose sort keys both start with REVENUE#7#<timestamp>#.
        client.syncRevenueRecord("HW-A", 7, "Tiệc cưới", "session_2", "2026-05-10T14:03:09", 1, 30000, 0, 30000, 0,
                                 "transfer");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 4, TestWaits::kLongMs);
        QCOMPARE(errors.count(), 0);

        const auto items = byKey(m_moto.items(kTable));
        const auto event = items.value("EVENT#7");
        QCOMPARE(event.value("hwid"), QStringLiteral("S:HW-A"));
        QCOMPARE(event.value("event_name"), QStringLiteral("S:Tiệc cưới"));
        QCOMPARE(event.value("total_photos_captured"), QStringLiteral("N:42"));
        QCOMPARE(event.value("prints_nocut"), QStringLiteral("N:5"));
        QVERIFY(QRegularExpression("^S:\\d{8}T\\d{6}Z$").match(event.value("updated_at")).hasMatch());
        QCOMPARE(items.value("SESSION#7#session_1").value("total_prints"), QStringLiteral("N:3"));

        QStringList revenueKeys;
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it.key().startsWith("REVENUE#7#2026-05-10T14:03:09#"))
                revenueKeys << it.key();
        QCOMPARE(revenueKeys.size(), 2);
        QSet<QString> sessions;
        for (const QString &k : revenueKeys)
            sessions.insert(items.value(k).value("session_id"));
        QCOMPARE(sessions, (QSet<QString>{"S:session_1", "S:session_2"}));
        for (const QString &k : revenueKeys) {
            if (items.value(k).value("session_id") == "S:session_2") {
                QCOMPARE(items.value(k).value("transfer_amount"), QStringLiteral("N:30000"));
                QCOMPARE(items.value(k).value("payment_method"), QStringLiteral("S:transfer"));
            }
        }
    }

    // A wrong secret is refused by the server: reported, nothing stored.
    void wrongSignatureIsRefused()
    {
        ConfigManager config;
        // The first five characters of the real secret are replaced with "wrong". The access key
        // stays valid, so moto rejects the signature rather than the key.
        QVERIFY(configure(config, "wrong" + m_moto.secret().mid(5)));
        DynamoDBClient client(&config);
        QSignalSpy errors(&client, &DynamoDBClient::operationError);
        client.syncEventData("HW-B", 1, "x", 1, 1, 1);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TestWaits::kLongMs);
        // The service's own type and message when it answers in JSON, else the network layer's text.
        const QString error = errors.at(0).at(0).toString();
        QVERIFY2(error.startsWith("AWS Error: ") || error.contains("server replied"), qPrintable(error));
        // The reported error must not contain the configured secret text.
        QVERIFY(!errors.at(0).at(0).toString().contains(m_moto.secret()));
        QVERIFY(!byKey(m_moto.items(kTable)).contains("EVENT#1"));
    }

    void unconfiguredSendsNothing()
    {
        // loadConfig is never called. The first sync reports "Configuration not loaded"
        // synchronously, and the revenue call adds no further error, so the count stays at 1.
        ConfigManager config;
        DynamoDBClient client(&config);
        QSignalSpy errors(&client, &DynamoDBClient::operationError);
        client.syncEventData("HW-C", 1, "x", 1, 1, 1);
        client.syncRevenueRecord("HW-C", 1, "x", "s", "t", 1, 1, 1, 1, 1, "cash");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Configuration not loaded"));
    }

private:
    TestSandbox m_sandbox;
    MotoServer m_moto;
    // m_configs numbers the config files so that each configure() call writes a new file.
    int m_configs = 0;
};

QTEST_GUILESS_MAIN(TestDynamoDBMoto)
#include "tst_dynamodbmoto.moc"
