// The screens' fixed texts stand as they were given, letter for letter. Vietnamese writes some
// syllables two ways ("Huỷ" and "Hủy", "Xoá" and "Xóa", "Tuỳ" and "Tùy"), and the booth uses both,
// each where its screen puts it: the table below holds each document's texts of that kind. A
// document fails when one of its texts is missing, or when it holds the same text with the tone
// mark on the other letter (or in another Unicode form), which is how a tidy-up that "unifies the
// spelling" shows. Texts are compared by code point; what is checked is the program's resources.

#include "tests/wiring/qmlcontract.h"

#include <QFile>
#include <QTest>

#include <algorithm>

namespace {

// A text with its tone marks taken off each word and listed after it, so that "Hủy" and "Huỷ",
// "Xóa" and "Xoá", and precomposed and decomposed forms meet, and different words do not.
QString spellingKey(const QString &text)
{
    static const QList<char16_t> tones = {u'\u0300', u'\u0301', u'\u0303', u'\u0309', u'\u0323'};
    QStringList words;
    for (const QString &word : text.normalized(QString::NormalizationForm_D).split(QLatin1Char(' '))) {
        QString letters;
        QString marks;
        for (const QChar c : word) {
            if (tones.contains(c.unicode()))
                marks += c;
            else
                letters += c;
        }
        std::sort(marks.begin(), marks.end());
        words.append(letters + QLatin1Char('|') + marks);
    }
    return words.join(QLatin1Char(' '));
}

QString codePoints(const QString &text)
{
    QStringList out;
    for (const uint u : text.toUcs4())
        out.append(u < 0x80 ? QString(QChar(u)) : QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0')).toUpper());
    return out.join(QLatin1Char(' '));
}

// What is wrong with a document's fixed texts: each missing text, and each literal that is one of
// them written another way.
QStringList fixedTextProblems(const QString &source, const QStringList &texts)
{
    QStringList problems;
    const QStringList literals = QmlContract::stringLiterals(source);
    for (const QString &text : texts) {
        if (!literals.contains(text))
            problems.append(QStringLiteral("missing \"%1\"").arg(text));
    }
    QHash<QString, QString> byKey;
    for (const QString &text : texts)
        byKey.insert(spellingKey(text), text);
    for (const QString &literal : literals) {
        const auto it = byKey.constFind(spellingKey(literal));
        if (it != byKey.cend() && !texts.contains(literal)) {
            problems.append(QStringLiteral("\"%1\" [%2] where the text is \"%3\" [%4]")
                                .arg(literal, codePoints(literal), it.value(), codePoints(it.value())));
        }
    }
    return problems;
}

struct ScreenTexts
{
    const char *file;
    QStringList texts;
};

// Each document's texts that have a second spelling, as its screen shows them.
const QList<ScreenTexts> &screenTexts()
{
    static const QList<ScreenTexts> table = {
        // The event dashboard: the delete confirmation and the rename and new-event panels say
        // "Huỷ" / "Xoá"; the top bar's delete button says "Xóa".
        {":/components/EventListPanel.qml", {"Huỷ", "Xoá", "Yêu cầu xác thực để xoá sự kiện"}},
        {":/js/EventList.js", {"Xoá \""}},
        {":/components/EventDetailPanel.qml", {"🗑  Xoá sự kiện"}},
        {":/components/NewEventPanel.qml", {"Huỷ"}},
        {":/components/TopBar.qml", {"Xóa"}},
        {":/components/DateTimePicker.qml", {"Hủy"}},
        // Frames: the frames tab and the default-position editor say "Hủy" / "Xóa", the hole-punch
        // editor "Huỷ" to leave and "Xóa" for a region.
        {":/pages/settings/FramesTab.qml", {"Hủy", "Xóa", "Xóa ("}},
        {":/js/FrameList.js", {"Xóa khung hình này?", "Xóa "}},
        {":/pages/settings/FramePositionEditor.qml", {"Hủy"}},
        {":/components/HolePunchEditor.qml", {"Huỷ", "Xóa"}},
        {":/components/ReprocessDialog.qml", {"Đang chuẩn hóa layouts..."}},
        // Gallery and result screen print dialogs.
        {":/js/GalleryFlow.js", {"Huỷ"}},
        {":/pages/session/ResultPrintDialog.qml", {"Huỷ"}},
        {":/js/ResultFlow.js", {"Tùy chỉnh màu & kiểu"}},
        {":/pages/session/ResultDateTimePopup.qml", {"🕐 Tùy chỉnh Ngày Giờ"}},
        {":/components/composition/CompositionHeader.qml", {"Hủy chọn"}},
        // Guest-screen settings, backgrounds and video.
        {":/pages/settings/GuestFlowSettings.qml", {"Tuỳ Chỉnh Văn Bản"}},
        {":/pages/settings/BackgroundTab.qml",
         {"🗑️ Xoá", "Tùy chỉnh hình nền cho các màn hình khác nhau trong trải nghiệm photobooth của bạn."}},
        {":/pages/settings/VideoSettingsSection.qml", {"🗑️ Xoá"}},
        {":/pages/settings/GeneralTab.qml", {"Tùy Chỉnh", "Hủy", "🎨  Tùy Chỉnh Giao Diện"}},
        // Access: the admin PIN and the tab lock say "Hủy", the payment code reveal "Huỷ".
        {":/components/AdminPinDialog.qml", {"Hủy"}},
        {":/components/StaffLockDialog.qml", {"Hủy", "Mở khóa"}},
        {":/components/payment/RevealCodeDialog.qml", {"Huỷ"}},
        {":/components/payment/VoucherPanel.qml", {"Xóa"}},
        // Vouchers and revenue.
        {":/pages/settings/RevenueTab.qml",
         {"Hủy", "Xóa hết", "🗑 Xóa Cuối Ngày", "Xác nhận xóa dữ liệu doanh thu?", "Tất cả bản ghi sẽ bị xóa vĩnh viễn.",
          "Đã xóa toàn bộ dữ liệu doanh thu"}},
        {":/pages/settings/VoucherSettingsSection.qml", {"Xóa", "Đã xóa ngày hết hạn"}},
        {":/pages/settings/VoucherTab.qml", {"Đã xóa ca", "Đã xóa "}},
        {":/components/voucher/ShiftDialog.qml", {"Hủy", "Xóa ca này"}},
        {":/components/voucher/VoucherList.qml", {"Xóa đã chọn"}},
        // Filters, stickers, the beauty test and the overlay editor.
        {":/js/FilterSettings.js", {"🗑️ Xoá", "Huỷ", "Xóa"}},
        {":/js/BeautyTest.js", {"Huỷ"}},
        {":/js/OverlayEditor.js", {"✕ Xóa", "Xóa lại", "Hủy"}},
        // The console's file picker, opened from the tabs above.
        {":/components/ImageFilePicker.qml", {"Huỷ"}},
        {":/components/printer/PrinterPaperCard.qml",
         {"nếu không frame sẽ bị phóng to và nhoè. Layout 1–2 ô đạt đúng độ phân "}},
    };
    return table;
}

} // namespace

class TestFixedTexts : public QObject
{
    Q_OBJECT
private slots:
    void findsChangedTexts_data();
    void findsChangedTexts();
    void screensKeepTheirTexts_data();
    void screensKeepTheirTexts();
};

void TestFixedTexts::findsChangedTexts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("expected"); // a piece of each problem, in order

    QTest::newRow("as given; a comment counts for nothing")
        << QStringLiteral("Button { text: \"Huỷ\" } // \"Hủy\"\n/* \"Hủy\" */") << QStringList{"Huỷ"} << QStringList{};
    QTest::newRow("tone moved to the other letter")
        << QStringLiteral("Button { text: \"Hủy\" }") << QStringList{"Huỷ"}
        << QStringList{"missing \"Huỷ\"", "\"Hủy\" [H U+1EE7 y] where the text is \"Huỷ\" [H u U+1EF7]"};
    QTest::newRow("one of two copies changed")
        << QStringLiteral("A { text: \"Xoá\" }\nB { text: \"Xóa\" }") << QStringList{"Xoá"}
        << QStringList{"\"Xóa\" [X U+00F3 a] where the text is \"Xoá\""};
    QTest::newRow("decomposed form")
        << QStringLiteral("var t = { cancel: \"Huy\u0309\" };") << QStringList{"Huỷ"}
        << QStringList{"missing \"Huỷ\"", "[H u y U+0309]"};
    QTest::newRow("both spellings, each where it belongs")
        << QStringLiteral("var t = { remove: \"🗑️ Xoá\", sticker: 'Xóa', title: \"Xoá \\\"\" + n };")
        << QStringList{"🗑️ Xoá", "Xóa", "Xoá \""} << QStringList{};
    QTest::newRow("a longer text changed in one word")
        << QStringLiteral("subtitle: \"Yêu cầu xác thực để xóa sự kiện\"") << QStringList{"Yêu cầu xác thực để xoá sự kiện"}
        << QStringList{"missing", "\"Yêu cầu xác thực để xóa sự kiện\""};
    QTest::newRow("other words with the same letters are not taken for it")
        << QStringLiteral("a: \"Huy\", b: \"Xoa\", c: \"Hủy chọn\", d: \"Huỷ\"") << QStringList{"Huỷ"} << QStringList{};
}

void TestFixedTexts::findsChangedTexts()
{
    QFETCH(QString, source);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);
    const QStringList problems = fixedTextProblems(source, texts);
    QCOMPARE(problems.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(problems.at(i).contains(expected.at(i)), qPrintable(problems.at(i)));
}

void TestFixedTexts::screensKeepTheirTexts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts");
    for (const ScreenTexts &s : screenTexts())
        QTest::newRow(s.file) << QString::fromLatin1(s.file) << s.texts;
}

void TestFixedTexts::screensKeepTheirTexts()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file + QStringLiteral(" is not in the program's resources")));
    const QStringList problems = fixedTextProblems(QString::fromUtf8(f.readAll()), texts);
    QVERIFY2(problems.isEmpty(), qPrintable(file + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestFixedTexts)
#include "tst_fixedtexts.moc"
