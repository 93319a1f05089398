// What an event's name may hold: the bound in UTF-16 units as the console counts, text that has a
// UTF-8 form, and no marks that make a shown name read otherwise than it is.

#include "events/eventnamerule.h"

#include <QtTest>

class TestEventNameRule : public QObject
{
    Q_OBJECT

private slots:
    void problem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // the start of the reason; empty when kept

        const QString tooLong = QStringLiteral("Tên sự kiện tối đa 100 ký tự");
        const QString broken = QStringLiteral("Tên sự kiện có ký tự hỏng");
        const QString turns = QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ");
        const QString e = QStringLiteral("ệ");
        const QString grin = QStringLiteral("😀");

        QTest::newRow("plain") << QStringLiteral("YEP-2026") << QString();
        QTest::newRow("100 x ệ, 300 bytes") << e.repeated(100) << QString();
        QTest::newRow("100 CJK characters") << QStringLiteral("婚").repeated(100) << QString();
        QTest::newRow("101 x ệ") << e.repeated(101) << tooLong;
        QTest::newRow("50 emoji, 100 units") << grin.repeated(50) << QString();
        QTest::newRow("51 emoji, 102 units") << grin.repeated(51) << tooLong;
        QTest::newRow("joined emoji and Arabic") << QStringLiteral("👩‍👩‍👧 حفل") << QString();
        QTest::newRow("zero-width joiner") << QStringLiteral("a\u200Db") << QString();
        QTest::newRow("tab") << QStringLiteral("a\tb") << tooLong;
        QTest::newRow("lone high half") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") << broken;
        QTest::newRow("lone low half") << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b") << broken;
        QTest::newRow("halves in the wrong order") << QString(QChar(0xDE00)) + QChar(0xD83D) << broken;
        QTest::newRow("high half at the end") << QStringLiteral("ab") + QChar(0xD83D) << broken;
        QTest::newRow("broken beats too long") << e.repeated(120) + QChar(0xD800) << broken;
        // The invisible marks too: "Gala\u200F" shows as "Gala" and holds another folder.
        for (const char16_t c : {0x200E, 0x200F, 0x061C, 0x202A, 0x202E, 0x2066, 0x2069, 0x2028, 0x2029})
            QTest::addRow("U+%04X", unsigned(c)) << QStringLiteral("Gala") + QChar(c) + QStringLiteral("txt.exe") << turns;
        QTest::newRow("U+2065, not a mark") << QStringLiteral("a") + QChar(0x2065) << QString();
    }

    void problem()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const QString why = EventNameRule::problem(name);
        if (refusal.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.startsWith(refusal), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestEventNameRule)
#include "tst_eventnamerule.moc"
