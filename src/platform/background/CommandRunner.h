#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace Tolvane::Platform {

struct CommandResult {
    bool started = false; // false: the program could not be started at all
    int exitCode = -1;    // -1 when it did not start, crashed or timed out
    QByteArray output;    // standard output and standard error, merged
    QString errorString;  // why it did not start or finish, else empty

    bool succeeded() const { return started && exitCode == 0; }
};

// Runs a program with an argument list, never through a shell. The stand-ins that
// talk to the system (the background-task registry) go through the one runner set
// here, so tests can replace it and see every command issued.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments) = 0;
};

// The real one: QProcess, awaited on the caller's event loop.
class ProcessCommandRunner : public CommandRunner {
public:
    explicit ProcessCommandRunner(int timeoutMs = 60'000) : m_timeoutMs(timeoutMs) {}
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;

private:
    int m_timeoutMs;
};

// The runner in use (a ProcessCommandRunner unless replaced).
std::shared_ptr<CommandRunner> commandRunner();
// Null restores the process runner.
void setCommandRunner(std::shared_ptr<CommandRunner> runner);

} // namespace Tolvane::Platform
