#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace Tolvane::Platform {

namespace detail {
// A coroutine that nobody awaits: it starts at once, frees itself when done and
// reports a failure that escapes it instead of letting it vanish.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
};
} // namespace detail

// Starts a fire-and-forget handler's work. The task has already run to its first
// suspension; a failure that escapes it is reported with qWarning and the program
// keeps running. Every fire-and-forget handler goes through here.
void FireAndForget(QCoro::Task<> task, const char *what = "handler");

// The same containment for a handler that does its work synchronously: a failure
// must not unwind through the emitting signal into the event loop, which would end
// the program, so it is reported as FireAndForget reports one.
void RunContained(const std::function<void()> &body, const char *what = "handler") noexcept;
// Reports a failure that a handler caught itself and carries on after, in the
// same way.
void ReportEscapedFailure(const char *what, std::exception_ptr failure) noexcept;

// Observer for tests and for the page: called with the message of every failure
// that escaped a fire-and-forget task (after the warning). Null to remove.
using EscapedFailureHook = void (*)(const QString &what, const QString &message);
void setEscapedFailureHook(EscapedFailureHook hook);

namespace detail {
// An object living in the calling thread, to post resumptions to.
QObject *threadContext();

template<typename R>
class OffThreadAwaiter {
public:
    OffThreadAwaiter(std::function<R()> work, int priority) : m_work(std::move(work)), m_priority(priority) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QPointer<QObject> context = threadContext();
        QThreadPool::globalInstance()->start([this, handle, context] {
            try {
                if constexpr (std::is_void_v<R>)
                    m_work();
                else
                    m_result.emplace(m_work());
            } catch (...) {
                m_error = std::current_exception();
            }
            QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
        }, m_priority);
    }
    R await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_result);
    }

private:
    std::function<R()> m_work;
    int m_priority;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> m_result{};
    std::exception_ptr m_error;
};
} // namespace detail

// co_await runOffThread(work): runs `work` on the thread pool and resumes the
// awaiting coroutine on its own thread with the result, or the failure unchanged.
// The caller's thread must run an event loop. Work of a higher priority starts
// before queued work of a lower one.
// (It is a Task so callers never co_await a temporary awaiter: GCC 12 can destroy
// such temporaries twice across the suspension.)
template<typename F>
auto runOffThread(F work, int priority = 0) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    detail::OffThreadAwaiter<R> awaiter{std::function<R()>(std::move(work)), priority};
    if constexpr (std::is_void_v<R>)
        co_await awaiter;
    else
        co_return co_await awaiter;
}

} // namespace Tolvane::Platform
