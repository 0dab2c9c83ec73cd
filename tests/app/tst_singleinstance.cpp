/*
 * Checks in one process who gets to own a socket name and how later starts reach the owner. The
 * test thread holds the running side, while claimElsewhere makes the later claim on a worker
 * thread and keeps this thread's event loop turning. The role returned by claim shows the outcome
 * for the later start, and a spy on launchReceived shows what reached the running one. Most tests
 * use the same name, taken from one shared folder, so their instances are locals that are gone
 * before the next test claims it.
 */
#include "platform/ui/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <sys/stat.h>
#include <unistd.h>

using Tolvane::Platform::SingleInstance;

namespace {
// A later start claims from another thread: its waits are blocking, and the
// running instance needs this thread's event loop to answer.
SingleInstance::Role claimElsewhere(const QString &name, const QString &arguments)
{
    // The strings are captured by value, and the instance is created, used and destroyed on the
    // worker thread, as its socket objects are tied to the thread they are made in.
    QFuture<SingleInstance::Role> future = QtConcurrent::run([name, arguments] {
        SingleInstance later(name);
        return later.claim(arguments);
    });
    // Limits how long events are processed here; result then waits for the claim itself to return.
    QDeadlineTimer deadline(20000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private:
    // Shared by all tests of this object and removed together with it.
    QTemporaryDir dir;
    // Wherever the temporary folder is, the name must fit a socket address.
    QString name() const { return SingleInstance::serverNameFor(dir.path()); }

private Q_SLOTS:
    void laterStartHandsOverItsArguments()
    {
        SingleInstance running(name());
        QCOMPARE(running.claim(QString()), SingleInstance::Role::Primary);
        // Attached before the later start begins, so that no launch can slip by uncounted.
        QSignalSpy launches(&running, &SingleInstance::launchReceived);

        // A letter outside ASCII, quotes and a tab are what an encoding into a line of JSON could
        // damage, so the text must come back exactly.
        QCOMPARE(claimElsewhere(name(), QStringLiteral("über \"quoted\" args\twith tab")),
                 SingleInstance::Role::HandedOver);
        QTRY_COMPARE(launches.count(), 1);
        QCOMPARE(launches.at(0).at(0).toString(), QStringLiteral("über \"quoted\" args\twith tab"));

        // A start without arguments is a launch as well and has to be reported.
        QCOMPARE(claimElsewhere(name(), QString()), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(launches.count(), 2);
    }

    // release gives the name up while the object still exists. The next start then becomes
    // Primary, and the closing instance must not receive its launch.
    void anInstanceOnItsWayOutLetsTheNextStartRun()
    {
        SingleInstance closing(name());
        QCOMPARE(closing.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy launches(&closing, &SingleInstance::launchReceived);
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
        // With no line end to wait for, the size of the message has to be what ends it.
        QTest::newRow("oversized, no line end") << QByteArray(SingleInstance::MaxMessageSize + 4096, 'x');
        // Nothing is written at all, so the peer can be cut off by a time limit alone.
        QTest::newRow("nothing sent") << QByteArray();
    }

    void badMessagesAreDroppedAndTheInstanceKeepsServing()
    {
        QFETCH(QByteArray, message);
        SingleInstance running(name());
        QCOMPARE(running.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy launches(&running, &SingleInstance::launchReceived);

        QLocalSocket peer;
        // Made before connecting, so that even an immediate cut-off is counted.
        QSignalSpy dropped(&peer, &QLocalSocket::disconnected);
        peer.connectToServer(name());
        // Blocking is fine although the server lives on this thread: the system completes a
        // connection to a listening local socket before the server's event loop has picked it up.
        QVERIFY(peer.waitForConnected(2000));
        peer.write(message);
        // A peer that sends nothing useful is cut off (after a few seconds at most).
        QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 10000);
        QVERIFY(!peer.readAll().contains("accepted"));
        QCOMPARE(launches.count(), 0);

        // The same instance must still take a proper launch after the bad one.
        QCOMPARE(claimElsewhere(name(), QStringLiteral("after")), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(launches.count(), 1);
    }

    void longRuntimeFolderStillHandsOver()
    {
        // Deeper than a socket address can name.
        QString runtime = dir.filePath(QStringLiteral("run"));
        while (runtime.size() < 220)
            runtime += QStringLiteral("/a-folder-of-a-deep-checkout");
        QVERIFY(QDir().mkpath(runtime));
        const QString name = SingleInstance::serverNameFor(runtime);
        QVERIFY(!name.isEmpty());
        // The limit applies to the encoded bytes of the path, which can outnumber its characters.
        QVERIFY(QFile::encodeName(name).size() <= SingleInstance::MaxSocketPath);
        // The same folder always gives the same name, another folder another.
        QCOMPARE(SingleInstance::serverNameFor(runtime), name);
        QVERIFY(SingleInstance::serverNameFor(runtime + QStringLiteral("/other")) != name);

        SingleInstance running(name);
        QCOMPARE(running.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy launches(&running, &SingleInstance::launchReceived);
        QCOMPARE(claimElsewhere(name, QStringLiteral("second")), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(launches.count(), 1);
        QCOMPARE(launches.at(0).at(0).toString(), QStringLiteral("second"));

        // Closed to everyone else.
        struct stat info {};
        // lstat looks at the folder itself, where stat would follow a link and report on its
        // target.
        QVERIFY(::lstat(QFile::encodeName(QFileInfo(name).path()).constData(), &info) == 0);
        // The mask strips the file type bits: 040700 becomes 0700.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(info.st_uid, ::geteuid());
    }

    void socketFolderThatIsNotPrivateIsNotUsed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("open to others") << QStringLiteral("mode");
        QTest::newRow("a link to a private folder") << QStringLiteral("link");
        QTest::newRow("someone else's") << QStringLiteral("owner");
    }

    void socketFolderThatIsNotPrivateIsNotUsed()
    {
        QFETCH(QString, fault);
        // Its own short base, so the user's real folder is never touched.
        QTemporaryDir base(QStringLiteral("/tmp/tolvane-tst-XXXXXX"));
        QVERIFY(base.isValid());
        // Must be the folder name that serverNameFor uses below its base, such as tolvane-1000 for
        // user id 1000; otherwise the prepared fault would not be met.
        const QString folder = base.filePath(QStringLiteral("tolvane-%1").arg(::geteuid()));
        // 50 letters, a slash and 149 letters: 200 characters on top of the folder's own path, too
        // long for a socket address, so that the folder under base comes into play.
        const QString runtime = dir.filePath(QString(200, QLatin1Char('r')).replace(50, 1, QLatin1Char('/')));
        // The target is private and owned by the user, so being a link is the one thing wrong in
        // this row.
        if (fault == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("private"))));
            QVERIFY(QFile::setPermissions(base.filePath(QStringLiteral("private")), QFileDevice::ReadOwner
                                          | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            QVERIFY(QFile::link(base.filePath(QStringLiteral("private")), folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
            // Set explicitly because the umask would narrow what mkpath creates. The owner row
            // keeps 0700, so that nothing but the owner is wrong there.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), fault == QLatin1String("mode") ? 0777 : 0700) == 0);
            if (fault == QLatin1String("owner")) {
                if (::geteuid() != 0)
                    QSKIP("only root can give a folder away");
                QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
            }
        }
        QVERIFY(SingleInstance::serverNameFor(runtime, base.path()).isNull());
        // Then the start runs on its own rather than listen where others can.
        SingleInstance start(SingleInstance::serverNameFor(runtime, base.path()));
        QCOMPARE(start.claim(QString()), SingleInstance::Role::Alone);
        // System is needed for sockets to be listed at all. In the link row this looks into the
        // target, which must have stayed empty too.
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    }

    void instanceThatDoesNotAnswerKeepsItsSocket()
    {
        // Listens but never reads: a running instance that hangs.
        QLocalServer hung;
        // The connection succeeds and the missing answer is what the later start notices, which
        // sets this case apart from a stale socket.
        QVERIFY(hung.listen(name()));

        QCOMPARE(claimElsewhere(name(), QStringLiteral("x")), SingleInstance::Role::Unresponsive);

        // A later start that had removed or replaced the socket file would cut the hanging
        // instance off; the name must still lead to it.
        QLocalSocket probe;
        probe.connectToServer(name());
        QVERIFY(probe.waitForConnected(2000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
