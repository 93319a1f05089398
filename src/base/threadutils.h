#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace ThreadUtils {

namespace detail {
// Delivers `call` on the context's thread. For contexts on the GUI thread the call is queued on
// the application object and checks the guard there, on the thread that deletes the context, so
// a context destroyed after the work finished is never touched.
template <typename Call>
void post(const QPointer<QObject> &guard, bool viaApp, Call call)
{
    if (viaApp) {
        if (QObject *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        return;
    }
    if (QObject *target = guard.data())
        QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
}
} // namespace detail

// From any thread: runs `call` on the GUI thread, queued on the application object, only while
// `context` (a GUI-thread object) still exists. The guard is read on the thread that deletes the
// context, never on the caller's.
template <typename Call>
void postToMain(const QPointer<QObject> &context, Call call)
{
    detail::post(context, true, [context, call = std::move(call)]() mutable {
        if (context)
            call();
    });
}

// Runs `work` on `pool` and hands its result to `done` on the thread of `context`, but only
// while `context` still exists. An exception from `work` is logged, never rethrown, and `done`
// is then not called. Returns as soon as the task is queued; with no pool nothing runs.
template <typename Work, typename Done>
void runThenMain(QThreadPool *pool, QObject *context, Work work, Done done)
{
    if (!pool || !context)
        return;
    // Shared so that move-only callables and results pass through the pool and the queued call.
    struct Task
    {
        Work work;
        Done done;
    };
    auto task = std::make_shared<Task>(Task{std::move(work), std::move(done)});
    QPointer<QObject> guard(context);
    const QCoreApplication *app = QCoreApplication::instance();
    const bool viaApp = app && context->thread() == app->thread();
    pool->start([guard, viaApp, task]() {
        using Result = std::invoke_result_t<Work &>;
        try {
            if constexpr (std::is_void_v<Result>) {
                task->work();
                detail::post(guard, viaApp, [guard, task]() {
                    if (guard)
                        task->done();
                });
            } else {
                auto result = std::make_shared<Result>(task->work());
                detail::post(guard, viaApp, [guard, task, result]() {
                    if (guard)
                        task->done(std::move(*result));
                });
            }
        } catch (const std::exception &e) {
            qWarning() << "ThreadUtils::runThenMain: ngoai le trong task nen -" << e.what();
        } catch (...) {
            qWarning() << "ThreadUtils::runThenMain: ngoai le khong xac dinh trong task nen";
        }
    });
}

} // namespace ThreadUtils
