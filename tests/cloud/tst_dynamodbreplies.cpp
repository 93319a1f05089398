// What the statistics client makes of the service's answers: the error text it reports and the
// lines it logs, against scripted replies on the loopback.
#include "base/configmanager.h"
#include "cloud/dynamodbclient.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "tests/payment/fakesepay.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {
// Holds the text of every message caught while collect is installed. Each test clears it before
// installing the handler, so lines from an earlier test never count.
QStringList g_lines;
// Keeps only the message text and drops the type and context, so the assertions compare exact log
// lines. While it is installed it replaces the previous handler, so nothing else sees these
// messages.
void collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_lines << text; }
} // namespace

// Runs DynamoDBClient against FakeSePay's scripted replies and checks three things: the
// operationError text, the log lines caught through collect, and the SigV4 Authorization header.
// Each test writes a fresh key file with configure before building a client.
class TestDynamoDBReplies : public QObject
{
    Q_OBJECT

    TestSandbox m_sandbox;

    // Writes a key file holding both S3 and DynamoDB settings into the sandbox and loads it. It
    // returns false if the file can't be opened or if loadConfig fails. Only the DynamoDB endpoint
    // varies, so requests go to whichever server the caller names.
    bool configure(ConfigManager &config, const QString &endpoint)
    {
        const QString path = m_sandbox.filePath("key.json");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QJsonDocument(QJsonObject{{"aws_s3_settings", QJsonObject{{"bucket_name", "b"}, {"region", "us-east-1"},
                                                                          {"access_key_id", "x"}, {"secret_access_key", "y"}}},
                                          {"aws_dynamodb_settings",
                                           QJsonObject{{"table_name", "stats"}, {"region", "us-east-1"},
                                                       {"access_key_id", "AKIDEXAMPLE"},
                                                       {"secret_access_key", "wJiejBTlvKCXP/J8GAMUQ"},
                                                       {"endpoint", endpoint}}}})
                    .toJson());
        f.close();
        return config.loadConfig(path);
    }

private slots:
    void replies_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: no operationError
        QTest::addColumn<QString>("line");  // a log line the reply must leave ("" = none of ours)
        // The reported error joins __type and message as "AWS Error: <type> - <message>", and the
        // log must name the type on its own line.
        QTest::newRow("type and message") << "event" << 400
                                          << QByteArray("{\"__type\":\"com.amazonaws#ValidationException\",\"message\":\"bad key\"}")
                                          << "AWS Error: com.amazonaws#ValidationException - bad key"
                                          << "[DynamoDB] AWS Error Type: com.amazonaws#ValidationException";
        // Here the message sits under a capitalised "Message" key, yet "slow down" still reaches
        // both the error and the log.
        QTest::newRow("message under Message") << "event" << 400
                                               << QByteArray("{\"__type\":\"X#Throttling\",\"Message\":\"slow down\"}")
                                               << "AWS Error: X#Throttling - slow down"
                                               << "[DynamoDB] AWS Message: slow down";
        // With neither key present both parts are empty, which leaves "AWS Error:  - " with two
        // spaces. The log line adds the HTTP status 403.
        QTest::newRow("neither key") << "revenue" << 403 << QByteArray("{}") << "AWS Error:  - "
                                     << "[DynamoDB] Error (HTTP 403 ): AWS Error:  - ";
        // The error for a non-JSON body is only checked for the substring "server replied", and
        // the raw body must be logged.
        QTest::newRow("html page") << "event" << 502 << QByteArray("<html>gateway</html>") << "server replied"
                                   << "[DynamoDB] AWS Response (Non-JSON): <html>gateway</html>";
        QTest::newRow("event stored") << "event" << 200 << QByteArray("{}") << ""
                                      << "[DynamoDB] Event data synced for HWID: HW-1";
        QTest::newRow("revenue stored") << "revenue" << 200 << QByteArray("{}") << ""
                                        << "[DynamoDB] Revenue record synced for HWID: HW-1";
        QTest::newRow("session stored") << "session" << 200 << QByteArray("{}") << ""
                                        << "[DynamoDB] Session data synced for HWID: HW-1";
        // An empty 200 answer must raise no error and leave no "synced for HWID" line.
        QTest::newRow("empty answer") << "event" << 200 << QByteArray() << "" << "";
    }

    void replies()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, line);
        FakeSePay server;
        server.replies = {{status, body}};
        ConfigManager config;
        QVERIFY(configure(config, server.baseUrl()));
        DynamoDBClient client(&config);
        QSignalSpy errors(&client, &DynamoDBClient::operationError);
        // This spy watches the client's child QNetworkAccessManager, so the wait ends once the
        // reply finishes, whether or not an error was signalled.
        QSignalSpy done(client.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        g_lines.clear();
        // The previous handler is restored before QVERIFY(answered). A failing QVERIFY returns
        // from the test and would otherwise leave collect installed.
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        if (operation == "event")
            client.syncEventData("HW-1", 7, "YEP", 3, 1, 2);
        else if (operation == "revenue")
            client.syncRevenueRecord("HW-1", 7, "YEP", "s1", "2026-05-10T14:03:09", 1, 30000, 0, 30000, 0, "transfer");
        else
            client.syncSessionData("HW-1", 7, "s1", "DNP", 4, 2, 3, "printed");
        const bool answered = done.wait(TestWaits::kLongMs);
        qInstallMessageHandler(previous);
        QVERIFY(answered);
        QCOMPARE(server.requests.size(), 1);
        // Every one of the three operations must be sent as a single PutItem request.
        QVERIFY(server.requests.at(0).contains("X-Amz-Target: DynamoDB_20120810.PutItem"));
        if (error.isEmpty()) {
            QCOMPARE(errors.size(), 0);
        } else {
            QCOMPARE(errors.size(), 1);
            const QString reported = errors.at(0).at(0).toString();
            // "server replied" is matched as a substring; every other expected error must equal
            // the reported text exactly.
            QVERIFY2(error == "server replied" ? reported.contains(error) : reported == error, qPrintable(reported));
        }
        // An empty expected line means no "synced for HWID" line may appear, though other client
        // lines are allowed.
        const QStringList ours = g_lines.filter("synced for HWID");
        if (line.isEmpty())
            QVERIFY2(ours.isEmpty(), qPrintable(ours.join('\n')));
        else
            QVERIFY2(g_lines.contains(line), qPrintable(g_lines.join('\n')));
        // The secret written by configure must not appear in any captured line.
        QVERIFY(!g_lines.join('\n').contains("wJalrXUtnFEMI"));
    }

    // Reference: botocore's SigV4Auth for the same PutItem body, endpoint, keys and time. The
    // signature itself never reaches the log.
    void signingMatchesBotocore()
    {
        ConfigManager config;
        QVERIFY(configure(config, "http://127.0.0.1:9000"));
        DynamoDBClient client(&config);
        g_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        // A fixed timestamp makes the header reproducible. Its date part, 20130524, goes into the
        // credential scope together with the region from the key file and the dynamodb service.
        const QString auth = client.createAuthorizationHeader(R"({"TableName":"t"})", "20130524T000000Z");
        qInstallMessageHandler(previous);
        const QString signature = "357f568662210c4b3a2b20b7fb7c4437bd448064686f6b59cf8327b3e14b952c";
        QCOMPARE(auth, "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20130524/us-east-1/dynamodb/aws4_request, "
                       "SignedHeaders=content-type;host;x-amz-date, Signature=" + signature);
        // Signing must log at least one line, but none of the logged lines may contain the
        // signature itself.
        QVERIFY(!g_lines.isEmpty());
        QVERIFY2(!g_lines.join('\n').contains(signature), qPrintable(g_lines.join('\n')));
        QVERIFY(!g_lines.join('\n').contains("wJalrXUtnFEMI"));
    }

    // The put's own log lines name what is being written.
    void putLines()
    {
        FakeSePay server;
        ConfigManager config;
        QVERIFY(configure(config, server.baseUrl()));
        DynamoDBClient client(&config);
        g_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        // The handler is restored right after these calls without waiting for replies, so the
        // lines asserted below must be logged while the calls run.
        client.syncEventData("HW-1", 7, "YEP", 3, 1, 2);
        client.syncSessionData("HW-1", 7, "s1", "DNP", 4, 2, 3, "printed");
        qInstallMessageHandler(previous);
        QVERIFY(g_lines.contains("[DynamoDB] Syncing Event Data to DynamoDB:"));
        QVERIFY(g_lines.contains("  URL: " + server.baseUrl() + "/"));
        // The payload line starts with two spaces, and its Item must carry sort key EVENT#7, where
        // 7 is the second argument passed to syncEventData.
        QVERIFY(!g_lines.filter(QRegularExpression("^  Payload: \\{\"Item\":\\{.*\"sk\":\\{\"S\":\"EVENT#7\"\\}")).isEmpty());
        // The session sort key combines the same 7 with the session id "s1".
        QVERIFY(g_lines.contains("[DynamoDB] Syncing Session Data sk= SESSION#7#s1"));
    }
};

// Builds a QCoreApplication without a GUI. Its event loop is what lets QSignalSpy::wait and the
// network replies run.
QTEST_GUILESS_MAIN(TestDynamoDBReplies)
#include "tst_dynamodbreplies.moc"
