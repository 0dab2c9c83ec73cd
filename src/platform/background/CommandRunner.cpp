#include "platform/background/CommandRunner.h"

#include <QProcess>
#include <qcoroprocess.h>

namespace Tolvane::Platform {

namespace {
std::shared_ptr<CommandRunner> &runnerSlot()
{
    static std::shared_ptr<CommandRunner> runner;
    return runner;
}
} // namespace

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments)
{
    CommandResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);
    result.started = co_await qCoro(process).start();
    if (!result.started) {
        result.errorString = process.errorString();
        co_return result;
    }
    const bool finished = co_await qCoro(process).waitForFinished(m_timeoutMs);
    result.output = process.readAll();
    if (!finished) {
        result.errorString = QStringLiteral("%1 did not finish in time").arg(program);
        process.kill();
        process.waitForFinished(1000);
        co_return result;
    }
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
