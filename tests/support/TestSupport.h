#pragma once

#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>

namespace Tolvane::Testing {

// Lowers this process's file-size limit while it lives: a write past it fails
// with EFBIG, as on a full disk (the test must ignore SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
};

class TaskTimeout : public std::runtime_error {
public:
    TaskTimeout() : std::runtime_error("task did not finish in time") {}
};

namespace detail {
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
inline void spinUntil(const bool &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // processEvents with a time limit ignores WaitForMoreEvents and spins a core;
    // a short timer wakes the blocking form instead.
    QTimer wake;
    wake.start(20);
    while (!done) {
        if (deadline.hasExpired())
            throw TaskTimeout();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
} // namespace detail

// Runs the event loop until the task is done and gives its result, or rethrows
// its failure (QCoro::waitFor hangs when a task throws). TaskTimeout after
// timeoutMs.
template<typename T>
T wait(QCoro::Task<T> task, int timeoutMs = 30'000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture<T>(std::move(task), result, error, done);
    detail::spinUntil(done, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void wait(QCoro::Task<> task, int timeoutMs = 30'000)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureVoid(std::move(task), error, done);
    detail::spinUntil(done, timeoutMs);
    if (error)
        std::rethrow_exception(error);
}

// The message of the failure a task ends with, or a null string when it succeeds.
template<typename T>
QString failureOf(QCoro::Task<T> task, int timeoutMs = 30'000);

// Runs the event loop for a while (lets queued work and replies proceed).
void spin(int ms);

// Points the local folder and the settings file at a fresh temporary folder for
// the lifetime of the object, and restores them afterwards.
class IsolatedAppData {
public:
    IsolatedAppData();
    ~IsolatedAppData();
    QString localFolder() const;
    QString settingsFile() const;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace Tolvane::Testing

#include "platform/Error.h"

template<typename T>
QString Tolvane::Testing::failureOf(QCoro::Task<T> task, int timeoutMs)
{
    try {
        if constexpr (std::is_void_v<T>)
            wait(std::move(task), timeoutMs);
        else
            (void)wait<T>(std::move(task), timeoutMs);
    } catch (const TaskTimeout &) {
        throw;
    } catch (const std::exception &e) {
        return Platform::errorMessage(e);
    }
    return {};
}
