/*
 * Stands in for the real command runner so that code under test starts no process. A test may set
 * a delay and a callback, lets the code call run(), then reads the recorded commands. The static
 * helpers build the results such a callback can return.
 */
#pragma once

#include "platform/background/CommandRunner.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <qcorotimer.h>

namespace Tolvane::Testing {

// Records every command and answers with `answer` (success by default), after a
// short timer when `delayMs` is set so callers really suspend.
class FakeCommandRunner : public Platform::CommandRunner {
public:
    using Answer = std::function<Platform::CommandResult(const QString &program, const QStringList &arguments)>;

    // Both parameters are taken by value, so the coroutine keeps its own copies while it waits on
    // the timer.
    QCoro::Task<Platform::CommandResult> run(QString program, QStringList arguments) override
    {
        commands.append(QStringList{program} + arguments);
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await qCoro(timer).waitForTimeout();
        }
        // The callback is looked up after the wait, so one set during the delay still decides the
        // result.
        co_return answer ? answer(program, arguments) : ok();
    }

    static Platform::CommandResult ok()
    {
        Platform::CommandResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    }
    static Platform::CommandResult failed(int code, QByteArray output)
    {
        Platform::CommandResult r;
        r.started = true;
        r.exitCode = code;
        r.output = std::move(output);
        return r;
    }
    static Platform::CommandResult notStarted()
    {
        Platform::CommandResult r;
        r.errorString = QStringLiteral("No such file or directory");
        return r;
    }

    QList<QStringList> commands;
    Answer answer;
    int delayMs = 0;
};

} // namespace Tolvane::Testing
