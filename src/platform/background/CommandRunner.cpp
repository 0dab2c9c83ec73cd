#include "platform/background/CommandRunner.h"

#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <array>
#include <coroutine>
#include <utility>

namespace Tolvane::Platform {

namespace {
std::shared_ptr<CommandRunner> &runnerSlot()
{
    static std::shared_ptr<CommandRunner> runner;
    return runner;
}

// Waits until a started process has finished, failed to start, or run out of time.
// (QCoro 0.8's process awaiters sit out their whole time-out when the program
// cannot be started.) The coroutine resumes from the event loop, never inside one
// of the process's signals, so it may destroy the process at once.
class ProcessOutcome {
public:
    ProcessOutcome(QProcess &process, int timeoutMs) : m_process(process), m_timeoutMs(timeoutMs) {}
    ProcessOutcome(const ProcessOutcome &) = delete;
    ProcessOutcome &operator=(const ProcessOutcome &) = delete;

    // co_await outcome.wait(): the awaiter only points here, so copies of it are harmless.
    struct Awaiter {
        ProcessOutcome *outcome;
        bool await_ready() const { return outcome->m_process.state() == QProcess::NotRunning; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->suspend(handle); }
        // True when the time ran out.
        bool await_resume() const { return outcome->m_timedOut; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    void suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_timer.setSingleShot(true);
        m_connections = {
            QObject::connect(&m_process, &QProcess::finished, &m_timer, [this] { finish(false); }),
            QObject::connect(&m_process, &QProcess::errorOccurred, &m_timer,
                             [this](QProcess::ProcessError error) {
                                 if (error == QProcess::FailedToStart)
                                     finish(false);
                             }),
            QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { finish(true); }),
        };
        m_timer.start(m_timeoutMs);
    }

    void finish(bool timedOut)
    {
        if (!m_handle)
            return;
        for (const auto &connection : m_connections)
            QObject::disconnect(connection);
        m_timer.stop();
        m_timedOut = timedOut;
        const auto handle = std::exchange(m_handle, nullptr);
        QMetaObject::invokeMethod(&m_timer, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    QProcess &m_process;
    int m_timeoutMs;
    QTimer m_timer;
    std::array<QMetaObject::Connection, 3> m_connections;
    std::coroutine_handle<> m_handle;
    bool m_timedOut = false;
};
} // namespace

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments)
{
    CommandResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    ProcessOutcome outcome(process, m_timeoutMs);
    const bool timedOut = co_await outcome.wait();

    if (process.error() == QProcess::FailedToStart) {
        result.errorString = process.errorString();
        co_return result;
    }
    result.started = true;
    if (timedOut) {
        process.kill();
        process.waitForFinished(1000); // a killed child goes at once; this only reaps it
        result.output = process.readAll();
        result.errorString = QStringLiteral("%1 did not finish within %2 ms").arg(program, QString::number(m_timeoutMs));
        co_return result;
    }
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.errorString = QStringLiteral("%1 crashed").arg(program);
        co_return result;
    }
    result.exitCode = process.exitCode();
    co_return result;
}

std::shared_ptr<CommandRunner> commandRunner()
{
    auto &runner = runnerSlot();
    if (!runner)
        runner = std::make_shared<ProcessCommandRunner>();
    return runner;
}

void setCommandRunner(std::shared_ptr<CommandRunner> runner)
{
    runnerSlot() = std::move(runner);
}

} // namespace Tolvane::Platform
