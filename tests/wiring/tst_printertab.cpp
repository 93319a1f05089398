// The console's printer tab against the real managers and a CUPS scheduler of our own, on a
// machine without the printer maker's status library (as every Linux booth is): choosing a queue
// whose name reads as a DNP model gives one answer on screen (the toasts never contradict the
// state card), and a queue removed while it is chosen leaves nothing of its model on the card.

#include "app/managerwiring.h"
#include "db/databasemanager.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QString kDnpQueue = QStringLiteral("DS620");
const QString kOffice = QStringLiteral("Office");
}

// What the operator sees change: every toast text (with its kind) and every state the card takes.
class ScreenLog : public QObject
{
    Q_OBJECT
public:
    QObject *toast = nullptr;
    QObject *card = nullptr;
    QObject *cardStatus = nullptr;
    QStringList toasts;
    QStringList cards;

    QString cardNow() const
    {
        return QStringLiteral("%1 %2").arg(card->property("ok").toBool() ? "ready" : "not-ready",
                                            cardStatus->property("text").toString());
    }

public slots:
    void toastChanged() { toasts << toast->property("kind").toString() + ": " + toast->property("text").toString(); }
    void cardChanged() { cards << cardNow(); }
};

class TestPrinterTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dnpNamedQueueGivesOneAnswer();
    void removedQueueLeavesNoModel();

private:
    QObject *tabItem(const QString &name) const { return m_tab->findChild<QObject *>(name); }
    QObject *button(const QString &text) const
    {
        for (QObject *o : m_tab->findChildren<QObject *>()) {
            if (QByteArray(o->metaObject()->className()).contains("Button") && o->property("text").toString() == text)
                return o;
        }
        return nullptr;
    }
    static void follow(QObject *source, const char *property, QObject *receiver, const char *slot)
    {
        const QMetaObject *mo = source->metaObject();
        const QMetaMethod notify = mo->property(mo->indexOfProperty(property)).notifySignal();
        const QMetaMethod target = receiver->metaObject()->method(receiver->metaObject()->indexOfSlot(slot));
        QVERIFY(notify.isValid() && target.isValid());
        QVERIFY(QObject::connect(source, notify, receiver, target));
    }

    std::unique_ptr<TestSandbox> m_sandbox;
    CupsScheduler m_cups;
    std::unique_ptr<DatabaseManager> m_db;
    std::unique_ptr<ManagerWiring> m_wiring;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QObject *m_tab = nullptr;
    ScreenLog m_log;
};

void TestPrinterTab::initTestCase()
{
    m_sandbox = std::make_unique<TestSandbox>();
    QVERIFY2(CupsScheduler::missing().isEmpty(), qPrintable(CupsScheduler::missing()));
    const QString started = m_cups.start(m_sandbox->filePath("cups"));
    QVERIFY2(started.isEmpty(), qPrintable(started));
    for (const QString &queue : {kOffice, kDnpQueue}) {
        const QString added = m_cups.addQueue(queue, "PageSize=Custom.4x6in");
        QVERIFY2(added.isEmpty(), qPrintable(added));
    }
    PrinterManager::setStatusLibraryFolder(m_sandbox->filePath("no-status-library"));

    m_db = std::make_unique<DatabaseManager>();
    QVERIFY(m_db->initialize(m_sandbox->filePath("printer.db")));
    m_wiring = std::make_unique<ManagerWiring>(m_db.get());
    m_wiring->createAndWire();
    m_wiring->printerConfig()->setSelectedPrinter(kOffice);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_wiring->setupEngine(m_engine.get());
    m_engine->load(QUrl("qrc:/main.qml"));
    QVERIFY(!m_engine->rootObjects().isEmpty());
    QObject *window = m_engine->rootObjects().first();

    QVariant opened;
    QVERIFY(QMetaObject::invokeMethod(window, "_openSettings", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, -1),
                                      Q_ARG(QVariant, 3)));
    QObject *page = opened.value<QObject *>();
    QVERIFY(page);
    QObject *loader = page->findChild<QObject *>("settingsTabLoader");
    QVERIFY(loader);
    QTRY_VERIFY_WITH_TIMEOUT((m_tab = loader->property("item").value<QObject *>()), TestWaits::kLongMs);
    QVERIFY(m_tab->property("selectedQueue").toString() == kOffice);
    QTRY_VERIFY_WITH_TIMEOUT(m_tab->property("listLoaded").toBool(), TestWaits::kLongMs);

    // This machine has no camera: the page's notices of failed camera connects are not the
    // printer's answers, and go nowhere here.
    QObject *cameraNotices = page->findChild<QObject *>("cameraFeedback");
    QVERIFY(cameraNotices);
    cameraNotices->setProperty("toast", QVariant::fromValue<QObject *>(nullptr));
    m_log.toast = page->property("toast").value<QObject *>();
    m_log.card = tabItem("stateCard");
    m_log.cardStatus = tabItem("statusText");
    QVERIFY(m_log.toast && m_log.card && m_log.cardStatus);
    QTRY_COMPARE_WITH_TIMEOUT(m_log.cardNow(), QStringLiteral("ready Sẵn sàng — Office"), TestWaits::kLongMs);
    follow(m_log.toast, "text", &m_log, "toastChanged()");
    follow(m_log.card, "ok", &m_log, "cardChanged()");
    follow(m_log.cardStatus, "text", &m_log, "cardChanged()");
}

void TestPrinterTab::cleanupTestCase()
{
    m_tab = nullptr;
    m_engine.reset();
    if (m_wiring)
        m_wiring->releaseEngineLinks();
    m_wiring.reset();
    m_db.reset();
    PrinterManager::setStatusLibraryFolder(QString());
    m_cups.stop();
}

// The operator picks the queue named like a DNP model: the card reads the spooler's answer, and
// no toast says the printer is missing while the card says it is ready.
void TestPrinterTab::dnpNamedQueueGivesOneAnswer()
{
    PrinterManager *manager = m_wiring->printerManager();
    QSignalSpy probeStarted(manager, &PrinterManager::reconnectStarted);
    QSignalSpy probeFinished(manager, &PrinterManager::reconnectFinished);
    QObject *box = tabItem("printerBox");
    QVERIFY(box);
    const int index = m_tab->property("printers").toStringList().indexOf(kDnpQueue);
    QVERIFY(index >= 0);
    m_log.toasts.clear();
    m_log.cards.clear();
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));

    QTRY_COMPARE_WITH_TIMEOUT(m_log.cardNow(), QStringLiteral("ready Sẵn sàng — DS620"), TestWaits::kLongMs);
    // A probe of the status library, had one started, answers after the card: wait for it too.
    if (probeStarted.size() > probeFinished.size())
        QVERIFY(probeFinished.wait(TestWaits::kLongMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_log.toasts.contains(QStringLiteral("success: ✓ Đã chuyển sang: DS620")), TestWaits::kLongMs);
    const QString seen = QStringLiteral("toasts: %1\ncards: %2").arg(m_log.toasts.join(" | "), m_log.cards.join(" | "));
    for (const QString &toast : m_log.toasts)
        QVERIFY2(toast.startsWith(QLatin1String("success: ")), qPrintable(seen));
    for (const QString &card : m_log.cards)
        QVERIFY2(card.startsWith(QLatin1String("ready ")), qPrintable(seen));
    QCOMPARE(m_log.cardNow(), QStringLiteral("ready Sẵn sàng — DS620"));
}

// The chosen queue is removed and the operator taps "Làm mới": the header says it is not on the
// machine, and the information card no longer names the removed queue's model.
void TestPrinterTab::removedQueueLeavesNoModel()
{
    QObject *model = tabItem("printerModelText");
    QVERIFY(model);
    QCOMPARE(m_tab->property("selectedQueue").toString(), kDnpQueue);
    QTRY_VERIFY_WITH_TIMEOUT(model->property("text").toString().contains(QLatin1String("CUPS-PDF")), TestWaits::kLongMs);

    const QString removed = m_cups.removeQueue(kDnpQueue);
    QVERIFY2(removed.isEmpty(), qPrintable(removed));
    QObject *refresh = button(QStringLiteral("🔄 Làm mới"));
    QVERIFY(refresh);
    QVERIFY(QMetaObject::invokeMethod(refresh, "clicked"));
    QObject *missing = tabItem("missingPrinterCard");
    QVERIFY(missing);
    QTRY_COMPARE_WITH_TIMEOUT(missing->property("name").toString(), kDnpQueue, TestWaits::kLongMs);
    QCOMPARE(tabItem("connectionLine")->property("text").toString(), QStringLiteral("Kết nối: ⚠ DS620 (không có trên máy)"));
    QCOMPARE(model->property("text").toString(), QStringLiteral("DS620 (không có trên máy)"));
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestPrinterTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printertab.moc"
