/*
 * Lets several SingleInstance objects claim the same socket name and checks which role each gets:
 * Primary, HandedOver or Unresponsive. The running instance lives in the test's thread, while
 * later starts claim from a worker thread through claimElsewhere. Other tests talk to the socket
 * directly, to play a peer that sends rubbish or an instance that hangs.
 */
#include "platform/ui/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using Tolvane::Platform::SingleInstance;

namespace {
// A later start claims from another thread: its waits are blocking, and the
// running instance needs this thread's event loop to answer.
SingleInstance::Role claimElsewhere(const QString &name, const QString &arguments)
{
    // The object is made, used and destroyed within the worker thread, so even a Primary role ends
    // with this call and the name is free again.
    QFuture<SingleInstance::Role> future = QtConcurrent::run([name, arguments] {
        SingleInstance later(name);
        return later.claim(arguments);
    });
    QDeadlineTimer deadline(20000);
    // Waiting for the future directly would stop the event loop, and the running instance could
    // never answer the claim.
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private:
    // Shared by all tests, and so is the socket name. Each test's instance is a local that gives
    // the name up when the test ends.
    QTemporaryDir dir;
    QString name() const { return dir.filePath(QStringLiteral("instance")); }

private Q_SLOTS:
    void laterStartHandsOverItsArguments()
    {
        SingleInstance running(name());
        QCOMPARE(running.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy launches(&running, &SingleInstance::launchReceived);

        QCOMPARE(claimElsewhere(name(), QStringLiteral("über \"quoted\" args\twith tab")),
                 SingleInstance::Role::HandedOver);
        // The later start may have its answer before the signal is seen here, hence the wait.
        QTRY_COMPARE(launches.count(), 1);
        QCOMPARE(launches.at(0).at(0).toString(), QStringLiteral("über \"quoted\" args\twith tab"));

        QCOMPARE(claimElsewhere(name(), QString()), SingleInstance::Role::HandedOver);
        // A start without arguments still counts as a launch.
        QTRY_COMPARE(launches.count(), 2);
    }

    void anInstanceOnItsWayOutLetsTheNextStartRun()
    {
        SingleInstance closing(name());
        QCOMPARE(closing.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy launches(&closing, &SingleInstance::launchReceived);
        // The object still exists at this point; releasing the name is enough for the next start
        // to become Primary.
        closing.release(); // its window has closed
        QCOMPARE(claimElsewhere(name(), QStringLiteral("new start")), SingleInstance::Role::Primary);
        QCOMPARE(launches.count(), 0);
    }

    void badMessagesAreDroppedAndTheInstanceKeepsServing_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not JSON") << QByteArray("launch please\n");
        QTest::newRow("JSON array") << QByteArray("[\"arguments\"]\n");
        QTest::newRow("arguments not text") << QByteArray("{\"arguments\":42}\n");
        QTest::newRow("no arguments") << QByteArray("{}\n");
        // Exceeds the limit without ever ending the line, so the instance has to give up on size
        // and not wait for the rest.
        QTest::newRow("oversized, no line end") << QByteArray(SingleInstance::MaxMessageSize + 4096, 'x');
        QTest::newRow("nothing sent") << QByteArray();
    }

    void badMessagesAreDroppedAndTheInstanceKeepsServing()
    {
        QFETCH(QByteArray, message);
        SingleInstance running(name());
        QCOMPARE(running.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy launches(&running, &SingleInstance::launchReceived);

        QLocalSocket peer;
        // The peer never disconnects by itself, so this signal shows that the instance closed the
        // connection.
        QSignalSpy dropped(&peer, &QLocalSocket::disconnected);
        peer.connectToServer(name());
        QVERIFY(peer.waitForConnected(2000));
        peer.write(message);
        // A peer that sends nothing useful is cut off (after a few seconds at most).
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 10000);
        // "accepted" belongs to the answer for a good launch, and a dropped message must not get
        // it.
        QVERIFY(!peer.readAll().contains("accepted"));
        QCOMPARE(launches.count(), 0);

        QCOMPARE(claimElsewhere(name(), QStringLiteral("after")), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(launches.count(), 1);
    }

    void instanceThatDoesNotAnswerKeepsItsSocket()
    {
        // Listens but never reads: a running instance that hangs.
        QLocalServer hung;
        QVERIFY(hung.listen(name()));

        // The connection succeeds but no answer comes, so the claim can neither hand over nor take
        // the role.
        QCOMPARE(claimElsewhere(name(), QStringLiteral("x")), SingleInstance::Role::Unresponsive);

        QLocalSocket probe;
        probe.connectToServer(name());
        // Still reachable: the claim did not remove the socket as it would a stale one.
        QVERIFY(probe.waitForConnected(2000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
