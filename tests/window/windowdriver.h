#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QWheelEvent>

#include "tests/common/gapmeter.h"
#include "tests/common/testwaits.h"
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

// Works the booth's window as a person does: finds the control a person would touch by the text
// it shows (or by its object name), waits until it is really on screen (shown, opaque, enabled,
// inside the window and inside every clipping parent), and taps its centre with mouse events
// delivered to the window, so the window's own hit testing decides what receives the tap.
// Typing goes to the focused field as key presses. Every wait is bounded and generous: the
// machine may be loaded, and a wait that runs out is a failure, never a skip.
class WindowDriver
{
public:
    explicit WindowDriver(QQuickWindow *window, GapMeter *meter = nullptr) : m_window(window), m_meter(meter)
    {
        // Counted on the render thread, as each frame reaches the screen.
        m_frameCount = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                        [frames = m_frames] { ++*frames; }, Qt::DirectConnection);
    }
    ~WindowDriver() { QObject::disconnect(m_frameCount); }
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    // Runs the test's own work on the GUI thread (looking through the item tree, grabbing the
    // window, waiting for a tool) and tells the meter, so that only the booth's blocks count.
    template <typename F>
    auto testWork(F &&work) const
    {
        QElapsedTimer clock;
        clock.start();
        struct Report
        {
            const WindowDriver *d;
            QElapsedTimer &c;
            ~Report()
            {
                if (d->m_meter)
                    d->m_meter->exclude(c.elapsed());
            }
        } report{this, clock};
        return work();
    }

    // Checks the condition every few tens of milliseconds while the event loop runs freely in
    // between (QTest::qWaitFor would sleep the thread between its checks).
    template <typename F>
    bool waitUntil(F &&condition, int ms) const
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (testWork([&] { return bool(condition()); }))
                return true;
            if (clock.elapsed() >= ms)
                return false;
            QTest::qWait(40);
        }
    }

    QQuickWindow *window() const { return m_window; }

    // Frames drawn so far. Whatever moves on screen (a page sliding in, a fade, a control growing
    // in) moves on by the clock at each frame, and on a starved machine no frame may come for a
    // while: a screen that looks still between two frames may be halfway through its change.
    quint64 frames() const { return *m_frames; }
    // Waits until `count` more frames have been drawn, asking for them (nothing else may move).
    bool framesDrawn(int count, int ms = kScreenWaitMs) const
    {
        const quint64 from = frames();
        return waitUntil([&] {
            m_window->update();
            return frames() >= from + quint64(count);
        }, ms);
    }

    enum class Match { Exact, Contains };

    // Whether a person sees the item and can touch it.
    bool onScreen(const QQuickItem *item, qreal minOpacity = 0.9) const
    {
        if (!item || !item->isVisible() || !item->isEnabled() || item->width() <= 0 || item->height() <= 0)
            return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (!QRectF(0, 0, m_window->width(), m_window->height()).contains(centre))
            return false;
        qreal opacity = 1;
        for (const QQuickItem *p = item; p; p = p->parentItem()) {
            opacity *= p->opacity();
            if (p != item && p->clip()) {
                const QRectF box = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
                if (!box.contains(centre))
                    return false;
            }
        }
        return opacity >= minOpacity;
    }

    // Every item on screen whose shown text matches, in painting order (the topmost last).
    QList<QQuickItem *> itemsWithText(const QString &text, Match match = Match::Exact, qreal minOpacity = 0.9) const
    {
        QList<QQuickItem *> out;
        walk(m_window->contentItem(), [&](QQuickItem *item) {
            const QVariant v = item->property("text");
            if (v.typeId() != QMetaType::QString)
                return;
            const QString shown = v.toString();
            const bool hit = match == Match::Exact ? shown == text : shown.contains(text);
            if (hit && onScreen(item, minOpacity))
                out.append(item);
        });
        return out;
    }
    QQuickItem *itemWithText(const QString &text, Match match = Match::Exact, qreal minOpacity = 0.9) const
    {
        const QList<QQuickItem *> all = itemsWithText(text, match, minOpacity);
        return all.isEmpty() ? nullptr : all.constLast();
    }
    // The same, only inside one part of the screen (a keypad, a dialog).
    QQuickItem *itemWithTextIn(QQuickItem *scope, const QString &text) const
    {
        QQuickItem *found = nullptr;
        walk(scope, [&](QQuickItem *item) {
            const QVariant v = item->property("text");
            if (v.typeId() == QMetaType::QString && v.toString() == text && onScreen(item))
                found = item;
        });
        return found;
    }
    // The item of that object name, shown or not (for reading what it shows).
    QQuickItem *object(const QString &objectName) const
    {
        QQuickItem *found = nullptr;
        walk(m_window->contentItem(), [&](QQuickItem *item) {
            if (item->objectName() == objectName)
                found = item; // the last one painted
        });
        return found;
    }
    QQuickItem *objectOnScreen(const QString &objectName, qreal minOpacity = 0.9) const
    {
        QQuickItem *found = nullptr;
        walk(m_window->contentItem(), [&](QQuickItem *item) {
            if (item->objectName() == objectName && onScreen(item, minOpacity))
                found = item;
        });
        return found;
    }

    QQuickItem *waitForText(const QString &text, int ms = kScreenWaitMs, Match match = Match::Exact,
                            qreal minOpacity = 0.9) const
    {
        QQuickItem *item = nullptr;
        (void)waitUntil([&] { return (item = itemWithText(text, match, minOpacity)) != nullptr; }, ms);
        return item;
    }
    QQuickItem *waitForObject(const QString &objectName, int ms = kScreenWaitMs, qreal minOpacity = 0.9) const
    {
        QQuickItem *item = nullptr;
        (void)waitUntil([&] { return (item = objectOnScreen(objectName, minOpacity)) != nullptr; }, ms);
        return item;
    }
    bool waitUntilGone(const QString &text, int ms = kScreenWaitMs) const
    {
        return waitUntil([&] { return itemWithText(text, Match::Exact, 0.01) == nullptr; }, ms);
    }

    // Whether the item has come to rest: a page sliding in moves its controls under the finger.
    // At rest means still for a quarter of a second and over a few frames drawn (see frames()).
    bool settled(const QQuickItem *item, int ms = kScreenWaitMs) const
    {
        // The centre, not the outline: a pulsing button grows and shrinks about a centre that stays.
        QPointF last(-1e9, -1e9);
        QElapsedTimer still;
        still.start();
        quint64 framesAtMove = frames();
        return waitUntil([&] {
            if (!onScreen(item, 0.01))
                return false;
            // A stack view in the middle of a transition lets no touch through.
            for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
                if (p->inherits("QQuickStackView") && p->property("busy").toBool())
                    return false;
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            if ((now - last).manhattanLength() > 2) {
                last = now;
                still.restart();
                framesAtMove = frames();
            }
            if (still.elapsed() < 250)
                return false;
            if (frames() >= framesAtMove + 3)
                return true;
            m_window->update(); // still for a while: the frames that tell, even with nothing moving
            return false;
        }, ms);
    }

    // A finger on the centre of the item once it is at rest: press and release.
    bool tap(const QQuickItem *item) const
    {
        if (!item || !settled(item))
            return false;
        return tapAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }
    // Press and release are handed over together, with nothing run in between: a wait there runs
    // the booth's timers, and on a starved machine a tap became a long press. A spin box's
    // auto-repeat then started and took the release for the end of a hold that stepped nothing,
    // and the on-screen keyboard typed a key's accented letter.
    bool tapAt(const QPointF &scenePoint) const
    {
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, scenePoint.toPoint());
        QTest::qWait(120);
        return true;
    }
    // Waits for the text to be on screen, then taps it.
    bool tapText(const QString &text, int ms = kScreenWaitMs, Match match = Match::Exact) const
    {
        return tap(waitForText(text, ms, match));
    }
    bool tapObject(const QString &objectName, int ms = kScreenWaitMs) const
    {
        return tap(waitForObject(objectName, ms));
    }

    // Whether every picture shown inside the item has been decoded (pictures load in the
    // background: a person waits until they see them).
    bool picturesShown(QQuickItem *item) const
    {
        bool all = true;
        walk(item, [&](QQuickItem *i) {
            if (i->inherits("QQuickImageBase") && i->isVisible() && !i->property("source").toUrl().isEmpty())
                all &= i->property("status").toInt() == 1; // Image.Ready
        });
        return all;
    }
    bool waitForPictures(QQuickItem *item, int ms = kScreenWaitMs) const
    {
        return waitUntil([&] { return picturesShown(item); }, ms);
    }

    // The control of a class (say "QQuickSpinBox") that sits with a label: the first one found in
    // the smallest part of the page around the label that holds one.
    QQuickItem *controlBesideLabel(const QString &label, const char *className) const
    {
        QQuickItem *text = itemWithText(label, Match::Exact, 0.5);
        for (QQuickItem *scope = text ? text->parentItem() : nullptr; scope; scope = scope->parentItem()) {
            QQuickItem *found = nullptr;
            walk(scope, [&](QQuickItem *item) {
                if (!found && item->inherits(className) && item->isVisible())
                    found = item;
            });
            if (found)
                return found;
        }
        return nullptr;
    }

    // Scrolls the page (the nearest flickable around the text) with the finger until the text is on
    // screen, as an operator scrolls a long settings page on the touch screen: press in the page,
    // drag slowly, hold still (so the page does not fling on), release.
    bool scrollTo(const QString &text, int ms = kScreenWaitMs) const
    {
        QQuickItem *target = nullptr;
        walk(m_window->contentItem(), [&](QQuickItem *item) {
            const QVariant v = item->property("text");
            if (!target && v.typeId() == QMetaType::QString && v.toString() == text && item->isVisible())
                target = item;
        });
        if (!target)
            return false;
        QQuickItem *flickable = target->parentItem();
        while (flickable && !flickable->property("contentY").isValid())
            flickable = flickable->parentItem();
        if (!flickable)
            return onScreen(target);
        QElapsedTimer clock;
        clock.start();
        const qreal startY = flickable->property("contentY").toReal();
        while (!onScreen(target) && clock.elapsed() < ms) {
            // The finger goes down near the page's right edge, where few controls sit (a text field
            // pressed there would take the focus and call up the keyboard).
            const QPointF view = flickable->mapToScene(QPointF(flickable->width() - 24, flickable->height() / 2));
            const qreal targetY = target->mapToScene(QPointF(0, target->height() / 2)).y();
            const bool below = targetY > view.y();
            const qreal distance = std::min<qreal>(flickable->height() * 0.35, std::max<qreal>(60, std::abs(targetY - view.y())));
            const QPointF from(view.x(), view.y() + (below ? distance / 2 : -distance / 2));
            const QPointF to(view.x(), view.y() + (below ? -distance / 2 : distance / 2));
            QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
            constexpr int steps = 12;
            for (int i = 1; i <= steps; ++i)
                QTest::mouseMove(m_window, (from + (to - from) * (double(i) / steps)).toPoint(), 16);
            // Held still: QTest stamps its events with its own clock, which only the delay argument
            // moves on, so the pause is given there (a bare wait would read as a fling).
            QTest::mouseMove(m_window, to.toPoint(), 300);
            QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to.toPoint(), 60);
            QTest::qWait(200);
        }
        if (!onScreen(target))
            qWarning("scrollTo(%s): not on screen; contentY %.0f -> %.0f of %.0f (view %.0f), target at %.0f in the scene",
                     qPrintable(text), startY, flickable->property("contentY").toReal(),
                     flickable->property("contentHeight").toReal(), flickable->height(),
                     target->mapToScene(QPointF(0, 0)).y());
        return settled(target, ms);
    }

    // The booth's on-screen keyboard while it is up.
    QQuickItem *keyboard() const
    {
        QQuickItem *found = nullptr;
        walk(m_window->contentItem(), [&](QQuickItem *item) {
            if (!found && QByteArray(item->metaObject()->className()).startsWith("KeyboardPanel") && item->isVisible())
                found = item;
        });
        return found;
    }
    // Types with taps on the on-screen keyboard, as a guest or an operator at the kiosk does;
    // letters are matched without regard to case (the keyboard capitalises by itself).
    bool typeOnScreen(const QString &text) const
    {
        QQuickItem *panel = nullptr;
        if (!waitUntil([&] { return (panel = keyboard()) != nullptr; }, kScreenWaitMs) || !settled(panel))
            return false;
        const auto keyFor = [&](auto matches) {
            QQuickItem *key = nullptr;
            walk(panel, [&](QQuickItem *item) {
                if (!key && matches(item) && item->property("displayText").isValid() && onScreen(item))
                    key = item;
            });
            return key;
        };
        const auto tapKey = [&](QQuickItem *key) {
            return key && tapAt(key->mapToScene(QPointF(key->width() / 2, key->height() / 2)));
        };
        // A machine starved between press and release lets the keyboard read a long press and
        // type one of the key's accented letters ("ỳ" for "y"): a person sees it, erases it
        // and taps again, and so does this.
        QQuickItem *field = m_window->activeFocusItem();
        if (field && !field->property("text").isValid())
            field = nullptr; // nothing a person could read back
        const auto fieldText = [&] { return field ? field->property("text").toString() : QString(); };
        for (const QChar c : text) {
            for (int attempt = 1;; ++attempt) {
                const QString before = fieldText();
                QQuickItem *key = keyFor([&](QQuickItem *item) {
                    const QVariant v = item->property("text");
                    return v.typeId() == QMetaType::QString && v.toString().compare(QString(c), Qt::CaseInsensitive) == 0;
                });
                if (!tapKey(key))
                    return false;
                if (!field || !waitUntil([&] { return fieldText() != before; }, 1000))
                    break; // nothing to read back (no text field, or it takes no more)
                const QString after = fieldText();
                if (after.compare(before + c, Qt::CaseInsensitive) == 0)
                    break;
                qWarning("typeOnScreen: tapping '%s' typed \"%s\" (a long press on a starved machine?)%s",
                         qPrintable(QString(c)), qPrintable(after), attempt < 3 ? ", erasing it" : "");
                if (attempt == 3 || !after.startsWith(before))
                    return false;
                QQuickItem *backspace = keyFor([](QQuickItem *item) { return item->property("key").toInt() == Qt::Key_Backspace; });
                if (!tapKey(backspace) || !waitUntil([&] { return fieldText() == before; }, kScreenWaitMs))
                    return false;
            }
        }
        return true;
    }

    // Key presses into whatever has the keyboard focus, one character at a time.
    void type(const QString &text) const
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1(), Qt::NoModifier, 30); // the names typed here are ASCII
    }
    void key(Qt::Key key) const { QTest::keyClick(m_window, key, Qt::NoModifier, 30); }

    QImage grab() const { return testWork([&] { return m_window->grabWindow(); }); }

    // What is shown as text anywhere on screen, for failure messages.
    QString screenTexts() const
    {
        QStringList texts;
        walk(m_window->contentItem(), [&](QQuickItem *item) {
            const QVariant v = item->property("text");
            if (v.typeId() == QMetaType::QString && !v.toString().isEmpty() && onScreen(item, 0.5))
                texts << v.toString().left(60);
        });
        texts.removeDuplicates();
        return texts.join(QStringLiteral(" | "));
    }

    // What a person waits for on screen: a page, a picture, the booth's answer to a tap.
    static constexpr int kScreenWaitMs = TestWaits::kLongMs;

private:
    template <typename F>
    static void walk(QQuickItem *item, const F &visit)
    {
        if (!item)
            return;
        visit(item);
        // Painting order: by z, then in the order the children were added.
        QList<QQuickItem *> children = item->childItems();
        std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        for (QQuickItem *child : children)
            walk(child, visit);
    }

    QQuickWindow *m_window;
    GapMeter *m_meter = nullptr;
    std::shared_ptr<std::atomic<quint64>> m_frames = std::make_shared<std::atomic<quint64>>(0);
    QMetaObject::Connection m_frameCount;
};
