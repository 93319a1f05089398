// The payment hub inside the running kiosk (main window, session controller, real managers): cash
// through the real bill-validator class with the device on the far end of a pty pair, and a bank
// transfer confirmed by a payment-notification service on the loopback. Once the money is in, the
// guest cannot leave the screen; the revenue record is written and the credit spent with it, and
// the guest reaches capture.

#include "app/managerwiring.h"
#include "base/fontsetup.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "payment/cashcredit.h"
#include "peripherals/billacceptor.h"
#include "tests/common/framefixture.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "tests/payment/fakesepay.h"
#include "tests/peripherals/ptypair.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// An item of a screen by its object name, also one that a Repeater made.
QQuickItem *findItem(QObject *root, const QString &name)
{
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

struct Revenue {
    int count = 0;
    QString method;
    int cash = 0;
    int transfer = 0;
    int change = 0;
    QString note;
    QString source;
    int required = 0;
};

// Whether the screen shows an item with exactly this text.
bool showsText(QQuickItem *item, const QString &text)
{
    if (!item || !item->isVisible())
        return false;
    if (item->property("text").toString() == text)
        return true;
    for (QQuickItem *child : item->childItems())
        if (showsText(child, text))
            return true;
    return false;
}

struct Kiosk {
    TestSandbox sandbox;
    DatabaseManager db;
    std::unique_ptr<ManagerWiring> wiring;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    QObject *booth = nullptr;
    int eventId = -1;

    bool start(bool cash, bool transfer)
    {
        if (!db.initialize(sandbox.filePath("booth.db")))
            return false;
        db.setSetting("payment_enabled", "true");
        db.setSetting("voucher_enabled", "false");
        db.setSetting("cash_payment_enabled", cash ? "true" : "false");
        db.setSetting("bank_transfer_enabled", transfer ? "true" : "false");
        db.setSetting("video_enabled", "false");
        db.setSetting("payment_bank_id", "VCB");
        db.setSetting("payment_account_no", "0123456789");
        db.setSetting("payment_sepay_key", "sepay-test-key");
        wiring = std::make_unique<ManagerWiring>(&db);
        wiring->createAndWire();
        EventManager *em = wiring->eventManager();
        if (!em->createEvent("Hub", "Hall", "2026-05-01T10:00:00"))
            return false;
        QSqlQuery last(db.database());
        if (!last.exec("SELECT MAX(id) FROM events") || !last.next())
            return false;
        eventId = last.value(0).toInt();
        last.finish();
        // An event is launched only with a frame in its library.
        const QString frames = em->eventFramesFolder(eventId);
        if (frames.isEmpty() || !QDir().mkpath(frames)
            || !writeAnalysedFrame(frames + "/two.png", QSize(1800, 1200), {QRect(100, 100, 750, 1000), QRect(950, 100, 750, 1000)}))
            return false;
        engine = std::make_unique<QQmlApplicationEngine>();
        wiring->setupEngine(engine.get());
        engine->load(QUrl("qrc:/main.qml"));
        if (engine->rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        if (!window)
            return false;
        window->resize(1920, 1080);
        window->show();
        QMetaObject::invokeMethod(window, "_launchSession", Q_ARG(QVariant, eventId));
        booth = window->property("pageStack").value<QObject *>()->property("currentItem").value<QObject *>();
        return booth && booth->objectName() == QLatin1String("boothSession");
    }
    ~Kiosk()
    {
        if (wiring)
            wiring->releaseEngineLinks();
        engine.reset();
        wiring.reset();
    }
    QObject *top() const
    {
        return booth->property("stack").value<QObject *>()->property("currentItem").value<QObject *>();
    }
    bool settled() const { return !booth->property("stack").value<QObject *>()->property("busy").toBool(); }
    // The guest chose one print for `total` and reaches the payment hub.
    QObject *openHub(int total)
    {
        if (!QTest::qWaitFor([this] { return settled(); }, TestWaits::kLongMs))
            return nullptr;
        booth->setProperty("_selectedPrintCopies", 1);
        booth->setProperty("_selectedTotalPrice", total);
        booth->setProperty("_selectedCutMode", 0);
        QMetaObject::invokeMethod(booth, "_goTo", Q_ARG(QVariant, QStringLiteral("payment")));
        if (!QTest::qWaitFor([this] { return top() && top()->objectName() == QLatin1String("step_payment") && settled(); },
            TestWaits::kLongMs))
            return nullptr;
        return top();
    }
    // Whether a popup (a notice across the top, a dialog) is shown over the screen.
    bool popupShown() const
    {
        for (QQuickItem *child : window->contentItem()->childItems()) {
            if (!child->inherits("QQuickOverlay"))
                continue;
            for (QQuickItem *popup : child->childItems())
                if (popup->isVisible())
                    return true;
        }
        return false;
    }
    // A tap on an item of the window, where the guest would put a finger: press and release,
    // with nothing run in between (a wait there lets a starved machine's timers read a long press).
    void tap(QObject *object)
    {
        auto *item = qobject_cast<QQuickItem *>(object);
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    QList<Revenue> revenue() const
    {
        QList<Revenue> out;
        QSqlQuery q(db.database());
        q.exec(QStringLiteral("SELECT payment_method, cash_received, transfer_amount, change_amount, note, source, "
                              "amount_required FROM revenue_records WHERE session_id = '%1' ORDER BY id")
                   .arg(booth->property("sessionId").toString()));
        while (q.next())
            out << Revenue{1, q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                           q.value(4).toString(), q.value(5).toString(), q.value(6).toInt()};
        return out;
    }
};

// The bill validator at the far end of a pty pair, plugged into the kiosk's bill acceptor.
struct Validator {
    explicit Validator(Kiosk &kiosk) : k(kiosk), pty(kiosk.sandbox.path()) {}
    bool connect()
    {
        if (!pty.start())
            return false;
        device.setPortName(pty.peerLink);
        if (!device.open(QIODevice::ReadWrite) || !k.wiring->billAcceptor()->openPort(pty.deviceLink))
            return false;
        // The notice that the validator is connected covers the tabs for a few seconds.
        return QTest::qWaitFor([this] { return !k.popupShown(); }, TestWaits::kLongMs);
    }
    // As the device does: a status answer to the last poll, then the bill's escrow code.
    void note(char code)
    {
        const char bytes[] = {'>', code};
        device.write(bytes, 2);
        device.flush();
    }
    Kiosk &k;
    PtyPair pty;
    QSerialPort device;
};

} // namespace

class TestPaymentHub : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private slots:
    void cashCompletionCannotBeLeftAndIsRecorded();
    void partialCashLeftBehindIsItsOwnRecordNotTheNextGuestsCredit();
    void transferConfirmedIsRecordedAndCannotBeLeft();
};

// 50 000 due: a 20 000 and a 50 000 note, then the guest taps back while the screen says the
// payment went through, and feeds a further 10 000 note. The screen stays, the credit stays in
// the books until the record is written, and the record names all of it.
void TestPaymentHub::cashCompletionCannotBeLeftAndIsRecorded()
{
    Kiosk k;
    QVERIFY(k.start(true, true));
    Validator v(k);
    QVERIFY(v.connect());
    BillAcceptor *bills = k.wiring->billAcceptor();
    QSignalSpy complete(bills, &BillAcceptor::paymentComplete);
    auto note = [&v](char code) { v.note(code); };

    QObject *hub = k.openHub(50000);
    QVERIFY(hub);
    QObject *cashTab = findItem(hub, "paymentTab1");
    QVERIFY(cashTab);
    k.tap(cashTab);
    QTRY_VERIFY_WITH_TIMEOUT(bills->isRunning(), TestWaits::kLongMs);
    QObject *back = findItem(hub, "paymentBack");
    QVERIFY(back && back->property("enabled").toBool());

    note(0x41); // 20 000
    QTRY_COMPARE_WITH_TIMEOUT(bills->getReceivedAmount(), 20000, TestWaits::kLongMs);
    note(0x42); // 50 000: 70 000 for 50 000 due
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, TestWaits::kLongMs);
    QCOMPARE(complete.first().at(0).toInt(), 70000);
    QVERIFY(k.db.getSetting(CashCredit::kStateKey).contains("\"received\":70000"));
    QVERIFY(hub->property("paymentDone").toBool());
    QVERIFY(!back->property("enabled").toBool());
    k.tap(back);
    k.tap(findItem(hub, "paymentTab2")); // the transfer tab: no switching either
    note(0x40); // 10 000 more, after the amount was reached
    QTRY_COMPARE_WITH_TIMEOUT(bills->getOverpaidAmount(), 10000, TestWaits::kLongMs);
    QCOMPARE(k.top(), hub);
    QCOMPARE(hub->property("_activeTab").toInt(), 1);
    QVERIFY(k.revenue().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(k.top()->objectName(), QStringLiteral("captureScreen"), TestWaits::kLongMs);
    const QList<Revenue> rows = k.revenue();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().method, QStringLiteral("cash"));
    QCOMPARE(rows.first().cash, 80000);
    QCOMPARE(rows.first().change, 30000);
    QVERIFY2(rows.first().note.endsWith(QStringLiteral("10000")), qPrintable(rows.first().note));
    QVERIFY(k.db.getSetting(CashCredit::kStateKey).contains("\"received\":0"));
    QVERIFY(k.db.getSetting(CashCredit::kStateKey).contains("\"overpaid\":0"));
    QVERIFY(bills->books().left().isEmpty());
    bills->closePort();
}

// A guest puts 20 000 of 50 000 in the validator and taps back: asked first, stays, then leaves.
// The money becomes a record of its own that names it for staff to hand back. The next guest's
// cash tab starts at nothing; that guest puts in 10 000, switches to the transfer tab (asked again,
// leaves), comes back to cash and pays all 50 000. No guest's money counts for another.
void TestPaymentHub::partialCashLeftBehindIsItsOwnRecordNotTheNextGuestsCredit()
{
    Kiosk k;
    QVERIFY(k.start(true, true));
    Validator v(k);
    QVERIFY(v.connect());
    BillAcceptor *bills = k.wiring->billAcceptor();
    auto note = [&v](char code) { v.note(code); };

    QObject *hub = k.openHub(50000);
    QVERIFY(hub);
    auto *hubItem = qobject_cast<QQuickItem *>(hub);
    k.tap(findItem(hub, "paymentTab1"));
    QTRY_VERIFY_WITH_TIMEOUT(bills->isRunning(), TestWaits::kLongMs);
    note(0x41);
    QTRY_VERIFY_WITH_TIMEOUT(showsText(hubItem, QStringLiteral("20.000 ₫")), TestWaits::kLongMs);
    QObject *dialog = hub->findChild<QObject *>("cashLeaveDialog");
    QVERIFY(dialog);
    k.tap(findItem(hub, "paymentBack"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), TestWaits::kLongMs);
    auto *dialogContent = dialog->property("contentItem").value<QQuickItem *>();
    QVERIFY(showsText(dialogContent, QStringLiteral("Bạn đã đưa vào máy 20.000 ₫")));
    k.tap(findItem(dialogContent, "cashLeaveStay"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), TestWaits::kLongMs);
    QCOMPARE(k.top(), hub);
    QVERIFY(bills->isRunning());
    QVERIFY(k.revenue().isEmpty());

    const QString firstGuest = k.booth->property("sessionId").toString();
    k.tap(findItem(hub, "paymentBack"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), TestWaits::kLongMs);
    k.tap(findItem(dialogContent, "cashLeaveGo"));
    QTRY_VERIFY_WITH_TIMEOUT(k.top() != hub, TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!bills->isRunning(), TestWaits::kLongMs);
    QList<Revenue> rows = k.revenue();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().method, QStringLiteral("cash"));
    QCOMPARE(rows.first().source, QStringLiteral("cash_left"));
    QCOMPARE(rows.first().cash, 20000);
    QCOMPARE(rows.first().change, 20000); // all of it to hand back
    QCOMPARE(rows.first().required, 0);
    QVERIFY2(rows.first().note.endsWith(QStringLiteral("can tra lai khach bang tay): 20000")), qPrintable(rows.first().note));

    // The next guest.
    QMetaObject::invokeMethod(k.booth, "navigateToStart");
    QVERIFY(k.booth->property("sessionId").toString() != firstGuest);
    hub = k.openHub(50000);
    QVERIFY(hub);
    hubItem = qobject_cast<QQuickItem *>(hub);
    dialog = hub->findChild<QObject *>("cashLeaveDialog");
    dialogContent = dialog->property("contentItem").value<QQuickItem *>();
    k.tap(findItem(hub, "paymentTab1"));
    QTRY_VERIFY_WITH_TIMEOUT(bills->isRunning(), TestWaits::kLongMs);
    QCOMPARE(bills->getReceivedAmount(), 0);
    QVERIFY(showsText(hubItem, QStringLiteral("0 ₫")));
    QVERIFY(showsText(hubItem, QStringLiteral("50.000 ₫"))); // still to pay
    note(0x40);
    QTRY_COMPARE_WITH_TIMEOUT(bills->getReceivedAmount(), 10000, TestWaits::kLongMs);
    k.tap(findItem(hub, "paymentTab2"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), TestWaits::kLongMs);
    QCOMPARE(hub->property("_activeTab").toInt(), 1);
    k.tap(findItem(dialogContent, "cashLeaveGo"));
    QTRY_COMPARE_WITH_TIMEOUT(hub->property("_activeTab").toInt(), 2, TestWaits::kLongMs);
    QVERIFY(!bills->isRunning());
    rows = k.revenue();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().cash, 10000);
    QCOMPARE(rows.first().source, QStringLiteral("cash_left"));

    QSignalSpy complete(bills, &BillAcceptor::paymentComplete);
    k.tap(findItem(hub, "paymentTab1"));
    QTRY_VERIFY_WITH_TIMEOUT(bills->isRunning(), TestWaits::kLongMs);
    QCOMPARE(bills->getReceivedAmount(), 0);
    note(0x42);
    QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, TestWaits::kLongMs);
    QCOMPARE(complete.first().at(0).toInt(), 50000);
    QTRY_COMPARE_WITH_TIMEOUT(k.top()->objectName(), QStringLiteral("captureScreen"), TestWaits::kLongMs);
    rows = k.revenue();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).source, QStringLiteral("session"));
    QCOMPARE(rows.at(1).cash, 50000);
    QCOMPARE(rows.at(1).change, 0);
    QCOMPARE(rows.at(1).required, 50000);
    QVERIFY(bills->books().left().isEmpty());
    bills->closePort();
}

// The transfer tab polls the service; the matching transfer shows the success overlay and the
// guest cannot go back while it shows; one transfer record, then capture.
void TestPaymentHub::transferConfirmedIsRecordedAndCannotBeLeft()
{
    Kiosk k;
    QVERIFY(k.start(false, true));
    FakeSePay sepay;
    QObject *hub = k.openHub(40000);
    QVERIFY(hub);
    QObject *panel = hub->findChild<QObject *>("transferPanel");
    QVERIFY(panel);
    QObject *poller = panel->property("poller").value<QObject *>();
    QVERIFY(poller);
    QVERIFY(panel->property("active").toBool());
    const QString reference = poller->property("reference").toString();
    QCOMPARE(hub->findChild<QObject *>("paymentReference")->property("text").toString(), reference);
    poller->setProperty("serviceUrl", sepay.baseUrl());
    poller->setProperty("pollIntervalMs", 200);

    const QString when = QDateTime::currentDateTime().addSecs(5).toString("yyyy-MM-dd HH:mm:ss");
    const QJsonObject short1{{"id", "T1"}, {"transaction_content", "CK " + reference}, {"amount_in", "39999.00"},
                             {"account_number", "0123456789"}, {"transaction_date", when}};
    sepay.replies << FakeSePay::Reply{200, QJsonDocument(QJsonObject{{"transactions", QJsonArray{short1}}}).toJson()};
    QJsonObject paid = short1;
    paid["id"] = "T2";
    paid["amount_in"] = "40000.00";
    sepay.replies << FakeSePay::Reply{200, QJsonDocument(QJsonObject{{"transactions", QJsonArray{paid}}}).toJson()};

    QTRY_VERIFY_WITH_TIMEOUT(poller->property("paid").toBool(), TestWaits::kLongMs);
    QVERIFY(sepay.requests.first().contains("Authorization: Bearer sepay-test-key"));
    QVERIFY(hub->property("paymentDone").toBool());
    QObject *back = hub->findChild<QObject *>("paymentBack");
    QVERIFY(!back->property("enabled").toBool());
    QMetaObject::invokeMethod(back, "clicked");
    QCOMPARE(k.top(), hub);
    QVERIFY(k.revenue().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(k.top()->objectName(), QStringLiteral("captureScreen"), TestWaits::kLongMs);
    const QList<Revenue> rows = k.revenue();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().method, QStringLiteral("transfer"));
    QCOMPARE(rows.first().transfer, 40000);
    QCOMPARE(rows.first().cash, 0);
}

QTEST_MAIN(TestPaymentHub)
#include "tst_paymenthub.moc"
