/*
 * Tests a coroutine lock and the helpers that catch failures nobody awaits. The coroutines suspend
 * on real timers, so they advance only while Testing::wait or a QTRY macro runs the event loop.
 * Two tests install a hook for escaped failures that writes to static storage, and set it back to
 * nullptr when done.
 */
#include "platform/Async.h"
#include "platform/AsyncLock.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <QCoroTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Tolvane;
using namespace std::chrono_literals;

namespace {
// Global because the hook receives no context argument; the test that uses it clears it first.
QStringList g_escaped;
void recordEscaped(const QString &, const QString &message) { g_escaped.append(message); }

// The timer lives in the coroutine frame and so survives the suspension. The calling thread needs
// a running event loop, even for 0 ms.
QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}
} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockIsHeldOneAtATimeInFifoOrder()
    {
        Platform::AsyncLock lock;
        QStringList log;
        int holders = 0;
        int maxHolders = 0;
        // The name is taken by value, so the frame owns it across suspensions. Plain counters are
        // enough because all workers share one thread.
        auto worker = [&](QString name, int workMs) -> QCoro::Task<> {
            auto guard = co_await lock.lockAsync();
            ++holders;
            maxHolders = std::max(maxHolders, holders);
            log.append(name + QStringLiteral(" in"));
            // Suspends with the lock held, which is when another worker could get in if the lock
            // failed.
            co_await sleepMs(workMs);
            log.append(name + QStringLiteral(" out"));
            --holders;
        };
        auto all = [&]() -> QCoro::Task<> {
            // QCoro tasks start when called, so a takes the lock and b, c and d queue in that
            // order. With waits of 30, 1, 10 and 0 ms, a would finish last if nothing held the
            // others back.
            auto a = worker(QStringLiteral("a"), 30);
            auto b = worker(QStringLiteral("b"), 1);
            auto c = worker(QStringLiteral("c"), 10);
            auto d = worker(QStringLiteral("d"), 0);
            co_await std::move(a);
            co_await std::move(b);
            co_await std::move(c);
            co_await std::move(d);
        };
        Testing::wait(all());
        QCOMPARE(maxHolders, 1);
        QCOMPARE(log, (QStringList{QStringLiteral("a in"), QStringLiteral("a out"), QStringLiteral("b in"),
                                   QStringLiteral("b out"), QStringLiteral("c in"), QStringLiteral("c out"),
                                   QStringLiteral("d in"), QStringLiteral("d out")}));
        QVERIFY(!lock.isLocked());
        QCOMPARE(lock.waiterCount(), std::size_t(0));
    }

    void lockIsReleasedWhenTheHolderFails()
    {
        Platform::AsyncLock lock;
        // Throws after a suspension, so the guard must be released as the resumed coroutine
        // unwinds.
        auto failing = [&]() -> QCoro::Task<> {
            auto guard = co_await lock.lockAsync();
            co_await sleepMs(5);
            throw Platform::IoError(QStringLiteral("disk full"));
        };
        QCOMPARE(Testing::failureOf(failing()), QStringLiteral("disk full"));
        QVERIFY(!lock.isLocked());
        // Taking the lock again shows that it still works, not just that it reports being free.
        auto again = [&]() -> QCoro::Task<int> {
            auto guard = co_await lock.lockAsync();
            co_return 7;
        };
        QCOMPARE(Testing::wait(again()), 7);
    }

    void waiterResumesOnItsOwnThread()
    {
        Platform::AsyncLock lock;
        auto hold = [&]() -> QCoro::Task<> {
            auto guard = co_await lock.lockAsync();
            co_await sleepMs(50);
        };
        // Takes the lock at once, before the other thread starts.
        auto holder = hold();
        QThread other;
        other.start();
        std::atomic<QThread *> resumedOn{nullptr};
        std::atomic<bool> done{false};
        // Owned by the other thread, so the functor below is queued to that thread's event loop.
        QObject context;
        context.moveToThread(&other);
        QMetaObject::invokeMethod(&context, [&] {
            [](Platform::AsyncLock &l, std::atomic<QThread *> &on, std::atomic<bool> &d) -> QCoro::Task<> {
                auto guard = co_await l.lockAsync();
                // Set before the done flag, so whoever sees done as true also sees the thread.
                on = QThread::currentThread();
                d = true;
            }(lock, resumedOn, done);
        });
        // Must process events while waiting: the holder's timer fires on this thread, and a
        // blocking wait would never free the lock.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        QCOMPARE(resumedOn.load(), &other);
        // A QThread must have finished before it is destroyed.
        other.quit();
        other.wait();
        Testing::wait(std::move(holder));
    }

    void fireAndForgetContainsEscapedFailures()
    {
        g_escaped.clear();
        Platform::setEscapedFailureHook(&recordEscaped);
        bool after = false;
        // Coroutine lambdas take what they need as parameters: captures die with
        // the lambda object at the end of the statement.
        Platform::FireAndForget([](bool *flag) -> QCoro::Task<> {
            co_await sleepMs(5);
            *flag = true;
            throw Platform::NetworkError(QStringLiteral("HTTP 500 Internal Server Error"));
        }(&after), "test handler");
        // The unreachable co_return makes this lambda a coroutine. Without it the exception would
        // leave the call before FireAndForget got a task.
        Platform::FireAndForget([]() -> QCoro::Task<> {
            throw std::runtime_error("at once");
            co_return;
        }(), "test handler");
        QTRY_VERIFY(after);
        QTRY_COMPARE(g_escaped.size(), 2);
        // The second task throws before the first one's timer fires, so the messages are checked
        // without regard to order.
        QVERIFY(g_escaped.contains(QStringLiteral("HTTP 500 Internal Server Error")));
        QVERIFY(g_escaped.contains(QStringLiteral("at once")));
        Platform::setEscapedFailureHook(nullptr);
    }

    void runContainedReportsWhatEscapesASynchronousHandler()
    {
        QStringList seen;
        // A static pointer lets the hook lambda reach the local list without a capture.
        static QStringList *sink = nullptr;
        sink = &seen;
        Platform::setEscapedFailureHook([](const QString &what, const QString &message) {
            sink->append(what + QStringLiteral(": ") + message);
        });
        bool ran = false;
        Platform::RunContained([&ran] { ran = true; }, "quiet handler");
        QVERIFY(ran);
        QVERIFY(seen.isEmpty());
        Platform::RunContained([] { throw Platform::IoError(QStringLiteral("disk full")); }, "Switch_Toggled");
        // An int carries no message, so only the handler name in front is checked.
        Platform::RunContained([] { throw 42; }, "odd handler");
        // Removed before the list that sink points to goes out of scope.
        Platform::setEscapedFailureHook(nullptr);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.first(), QStringLiteral("Switch_Toggled: disk full"));
        QVERIFY2(seen.last().startsWith(QStringLiteral("odd handler: ")), qPrintable(seen.last()));
    }

    void waitRethrowsTheTasksFailure()
    {
        auto failing = []() -> QCoro::Task<int> {
            // Suspends first, so the exception has to travel through the event loop and keep its
            // type.
            co_await sleepMs(1);
            throw Platform::FormatError(QStringLiteral("broken"));
        };
        QVERIFY_THROWS_EXCEPTION(Platform::FormatError, Testing::wait(failing()));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
