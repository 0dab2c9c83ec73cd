/*
 * Contains failures of work that nobody awaits: the coroutine path and the synchronous path both
 * end in one reporting function, which logs a warning and then calls the hook, if one is set.
 */
#include "platform/Async.h"

#include "platform/Error.h"

#include <QDebug>
#include <atomic>
#include <memory>

namespace Tolvane::Platform {

namespace {
std::atomic<EscapedFailureHook> g_hook{nullptr};

// `what` is held as a bare pointer across suspensions, so it must outlive the task, as a string
// literal does.
detail::Detached awaitContained(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        ReportEscapedFailure(what, std::current_exception());
    }
}
} // namespace

void detail::Detached::promise_type::unhandled_exception() noexcept
{
    ReportEscapedFailure("detached task", std::current_exception());
}

void ReportEscapedFailure(const char *what, std::exception_ptr e) noexcept
{
    // An exception from the hook or the formatting is swallowed here; leaving a noexcept function
    // would terminate the program.
    try {
        const QString message = errorMessage(e);
        qWarning().noquote() << "Tolvane:" << what << "failed:" << message;
        if (auto hook = g_hook.load())
            hook(QString::fromUtf8(what), message);
    } catch (...) {
    }
}

QObject *detail::threadContext()
{
    // Destroyed when its thread exits, which nulls the QPointers to it; AsyncLock::unlock skips
    // waiters by that sign.
    thread_local std::unique_ptr<QObject> context;
    if (!context)
        context = std::make_unique<QObject>();
    return context.get();
}

void FireAndForget(QCoro::Task<> task, const char *what)
{
    awaitContained(std::move(task), what);
}

void RunContained(const std::function<void()> &body, const char *what) noexcept
{
    try {
        body();
    } catch (...) {
        ReportEscapedFailure(what, std::current_exception());
    }
}

void setEscapedFailureHook(EscapedFailureHook hook)
{
    g_hook.store(hook);
}

} // namespace Tolvane::Platform
