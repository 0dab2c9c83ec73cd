/*
 * Checks file storage, typed settings and locale formatting on real files in an application data
 * folder set up for the test. Tests that touch files declare IsolatedAppData first, reach the
 * folder through ApplicationData or the helper object, and then compare the bytes on disk rather
 * than trusting the interface under test. Asynchronous file calls are chained in small coroutine
 * lambdas that Testing::wait or Testing::failureOf drives to the end. The locale test touches no
 * files but changes the process-wide default locale and sets it back when done.
 */
#include "platform/Error.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "platform/Culture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

using namespace Tolvane;
using Platform::ApplicationData;
using Platform::CreationCollisionOption;
using Platform::NameCollisionOption;

namespace {
// A file that cannot be opened gives a marker text instead of an empty array, so a missing file is
// not mistaken for an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Replaces the content. The file is closed when f leaves scope, so on return the bytes are written
// out and the caller can read, rename or chmod the file.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeThenRenameReplacesTheTarget()
    {
        // Declared before anything asks for the application data and alive until the test ends, so
        // the folders used below are the isolated ones.
        Testing::IsolatedAppData app;
        auto folder = ApplicationData::Current().LocalFolder();
        // The old content makes a difference visible: if the rename did not replace the target,
        // "old" would still be there.
        writeBytes(folder.filePath(QStringLiteral("feeds.json")), "old");
        // The captures live in the lambda object, not in the coroutine frame. Keeping the lambda
        // in a variable keeps them alive while the coroutine is suspended; calling a temporary
        // lambda would leave them dangling.
        auto task = [&]() -> QCoro::Task<> {
            auto tmp = co_await folder.CreateFileAsync(QStringLiteral("feeds.json.tmp"), CreationCollisionOption::ReplaceExisting);
            // The two characters take two and four bytes in UTF-8, so with the brackets the file
            // holds eight bytes. The second one is a surrogate pair in a QString, which a
            // conversion unit by unit would break.
            co_await Platform::FileIO::WriteTextAsync(tmp, QStringLiteral("[\u00e9\U0001F600]"));
            co_await tmp.RenameAsync(QStringLiteral("feeds.json"), NameCollisionOption::ReplaceExisting);
        };
        Testing::wait(task());
        QCOMPARE(fileBytes(folder.filePath(QStringLiteral("feeds.json"))), QByteArray("[\xc3\xa9\xf0\x9f\x98\x80]"));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("feeds.json.tmp"))));
    }

    void readSkipsAByteOrderMarkAndRejectsInvalidUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("plain") << QByteArray("[]") << QStringLiteral("[]") << false;
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF[]") << QStringLiteral("[]") << false;
        // The first three bytes are dropped as a mark; the next three are content and decode to
        // U+FEFF, which stays in the text.
        QTest::newRow("only the first mark is skipped") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[]") << QStringLiteral("\ufeff[]") << false;
        // An empty file is valid and reads as empty text; it is not treated as an error.
        QTest::newRow("empty") << QByteArray() << QString() << false;
        // In UTF-8 e9 opens a sequence of three bytes, but the file ends there. The text column is
        // not looked at in rows that fail.
        QTest::newRow("latin1") << QByteArray("caf\xe9") << QString() << true;
        // The first two bytes of a three-byte sequence, as left behind by a file cut short.
        // Reading must report it instead of putting in a replacement character.
        QTest::newRow("truncated sequence") << QByteArray("\xe2\x82") << QString() << true;
    }
    void readSkipsAByteOrderMarkAndRejectsInvalidUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        Testing::IsolatedAppData app;
        auto folder = ApplicationData::Current().LocalFolder();
        writeBytes(folder.filePath(QStringLiteral("x.json")), bytes);
        // Opening and reading share one coroutine, so a failure of either step would come out of
        // the same task; the message checked below tells that it was the decoding.
        auto read = [&]() -> QCoro::Task<QString> {
            auto file = co_await folder.GetFileAsync(QStringLiteral("x.json"));
            co_return co_await Platform::FileIO::ReadTextAsync(file);
        };
        if (fails) {
            QVERIFY(Testing::failureOf(read()).contains(QStringLiteral("not valid UTF-8")));
        } else {
            QCOMPARE(Testing::wait(read()), text);
        }
    }

    void missingFileAndFailedRenameNameTheFile()
    {
        Testing::IsolatedAppData app;
        auto folder = ApplicationData::Current().LocalFolder();
        const QString missing = Testing::failureOf(folder.GetFileAsync(QStringLiteral("nope.json")));
        QVERIFY2(missing.contains(QStringLiteral("nope.json")), qPrintable(missing));
        // A folder in the way makes the rename fail.
        QVERIFY(QDir(folder.Path()).mkpath(QStringLiteral("target/sub")));
        // Creating the temporary file succeeds, so the failure comes from the rename: a plain file
        // cannot take the place of a folder, least of all one that is not empty.
        auto task = [&]() -> QCoro::Task<> {
            auto tmp = co_await folder.CreateFileAsync(QStringLiteral("target.tmp"), CreationCollisionOption::ReplaceExisting);
            co_await tmp.RenameAsync(QStringLiteral("target"), NameCollisionOption::ReplaceExisting);
        };
        const QString failure = Testing::failureOf(task());
        // The name with its suffix is looked for, because "target" alone would not tell whether
        // the message names the file being renamed.
        QVERIFY2(failure.contains(QStringLiteral("target.tmp")), qPrintable(failure));
    }

    void atomicReplaceLeavesOtherProcessesTemporaryFilesAlone()
    {
        Testing::IsolatedAppData app;
        const QString path = app.localFolder() + QStringLiteral("/tile.xml");
        // What another process is writing at this moment.
        const QString theirs = path + QStringLiteral(".tmp-1");
        writeBytes(theirs, "half-written by someone else");
        Platform::Files::replaceAtomically(path, "<tile>mine</tile>");
        QCOMPARE(fileBytes(path), QByteArray("<tile>mine</tile>"));
        QCOMPARE(fileBytes(theirs), QByteArray("half-written by someone else"));
        // After the replacement no temporary file of this process may remain beside the target.
        QVERIFY(!QFile::exists(Platform::Files::temporaryPathFor(path)));
    }

    void atomicReplaceWorksInAFolderWithPercentSigns()
    {
        // A folder name may hold what looks like a format placeholder.
        Testing::IsolatedAppData app;
        // If the path became part of a pattern for arg(), %1 would be replaced here: with 77 as
        // the argument the folder would turn into /a77b%2c, which does not exist.
        const QString folder = app.localFolder() + QStringLiteral("/a%1b%2c");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/tile.xml");
        QVERIFY(Platform::Files::temporaryPathFor(path).startsWith(path + QStringLiteral(".tmp-")));
        Platform::Files::replaceAtomically(path, "<tile>here</tile>");
        QCOMPARE(fileBytes(path), QByteArray("<tile>here</tile>"));
        // Listing the folder catches a leftover temporary file under whatever name it was given.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("tile.xml")});
    }

    void renamingWithoutReplacingLeavesAnExistingFile()
    {
        Testing::IsolatedAppData app;
        const QString a = app.localFolder() + QStringLiteral("/a");
        const QString b = app.localFolder() + QStringLiteral("/b");
        writeBytes(a, "new");
        writeBytes(b, "kept");
        // The refusal is a return value, not an exception. The source must survive it, which the
        // second rename below depends on.
        QVERIFY(!Platform::Files::renameNotReplacing(a, b));
        QCOMPARE(fileBytes(b), QByteArray("kept"));
        // With the target out of the way, the same call has to succeed.
        QVERIFY(QFile::remove(b));
        QVERIFY(Platform::Files::renameNotReplacing(a, b));
        QCOMPARE(fileBytes(b), QByteArray("new"));
        QVERIFY(!QFile::exists(a));
    }

    void writePermissionIsReadFromTheModeBits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("writable");
        QTest::newRow("0644") << 0644 << true;
        // 0200 is the owner's write bit by itself: being allowed to write does not depend on being
        // allowed to read.
        QTest::newRow("0200") << 0200 << true;
        QTest::newRow("0444") << 0444 << false;
        // Group and others have 6, read and write, but the owner has 4, read only. 0466 & 0200 is
        // 0, so the file counts as not writable; testing for just any write bit would say
        // otherwise.
        QTest::newRow("0466: others may, the owner may not") << 0466 << false;
    }
    void writePermissionIsReadFromTheModeBits()
    {
        // Root may write anything; the bits still say what the owner wants.
        QFETCH(int, mode);
        QFETCH(bool, writable);
        Testing::IsolatedAppData app;
        const QString path = app.localFolder() + QStringLiteral("/f");
        // Written before the mode changes, since afterwards the owner may no longer be able to
        // open it for writing.
        writeBytes(path, "x");
        // The encoded name is a temporary that lives to the end of the full expression, so its
        // pointer is valid during the call.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        QCOMPARE(Platform::Files::isWritableByMode(path), writable);
    }

    void settingsAreTypedOnRead()
    {
        Testing::IsolatedAppData app;
        auto settings = ApplicationData::Current().LocalSettings();
        // A reference into the settings object, which therefore has to stay alive as long as
        // values is used.
        auto &values = settings.Values();
        QVERIFY(!values.HasKey(QStringLiteral("liveTileEnabled")));
        values.Insert(QStringLiteral("liveTileEnabled"), false);
        values.Insert(QStringLiteral("refreshIntervalMinutes"), qint32(-5));
        QCOMPARE(values.GetBoolean(QStringLiteral("liveTileEnabled")), false);
        QCOMPARE(values.GetInt32(QStringLiteral("refreshIntervalMinutes")), -5);
        // A stored value is not converted to the type asked for: false does not read as 0, nor -5
        // as true.
        QVERIFY_THROWS_EXCEPTION(Platform::TypeError, values.GetInt32(QStringLiteral("liveTileEnabled")));
        QVERIFY_THROWS_EXCEPTION(Platform::TypeError, values.GetBoolean(QStringLiteral("refreshIntervalMinutes")));

        // What a restart sees: the file's text form, read by a fresh settings object.
        QSettings raw(app.settingsFile(), QSettings::IniFormat);
        // QVariant's own conversion would turn "yes" into true, as it does with text other than
        // "0", "false" or an empty one. A typed read must refuse it.
        raw.setValue(QStringLiteral("useSystemAccent"), QStringLiteral("yes"));
        // Larger than 2,147,483,647, the highest qint32, so it has to be refused and not wrapped
        // or cut.
        raw.setValue(QStringLiteral("big"), QStringLiteral("99999999999"));
        raw.sync();
        QVERIFY_THROWS_EXCEPTION(Platform::TypeError, values.GetBoolean(QStringLiteral("useSystemAccent")));
        QVERIFY_THROWS_EXCEPTION(Platform::TypeError, values.GetInt32(QStringLiteral("big")));
        // The number is stored as plain text, readable in the file, and Insert has written it
        // without being asked to save.
        QCOMPARE(fileBytes(app.settingsFile()).contains("refreshIntervalMinutes=-5"), true);
    }

    void settingWritesRecoverAfterAFailedOne()
    {
        // A write that cannot reach the disk fails; once the folder can be written
        // again, the next write through the same settings object succeeds.
        Testing::IsolatedAppData app;
        auto settings = ApplicationData::Current().LocalSettings();
        auto &values = settings.Values();
        // A first successful write, so the settings object is already in use when its folder
        // disappears.
        values.Insert(QStringLiteral("liveTileEnabled"), true);
        const QString folder = QFileInfo(app.settingsFile()).absolutePath();
        // A file where the folder should be stands for a disk that refuses writes.
        QVERIFY(QDir(folder).removeRecursively());
        writeBytes(folder, "in the way");
        // The failure must reach the caller at the write itself, as IoError, instead of being kept
        // for a later call.
        QVERIFY_THROWS_EXCEPTION(Platform::IoError, values.Insert(QStringLiteral("liveTileEnabled"), false));
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        // The same values object is used on purpose: an error state left over from the failed
        // write would make this one throw as well.
        values.Insert(QStringLiteral("refreshIntervalMinutes"), qint32(60));
        QCOMPARE(values.GetInt32(QStringLiteral("refreshIntervalMinutes")), 60);
        QSettings raw(app.settingsFile(), QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("refreshIntervalMinutes")).toString(), QStringLiteral("60"));
    }

    // Each comparison depends on the default locale set just before it, so the formatting must
    // look the locale up at every call. A separator remembered from the German part would break
    // the American one.
    void cultureFormats()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Platform::Culture::formatGrouped(1234567), QStringLiteral("1.234.567"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(Platform::Culture::formatGrouped(1234567), QStringLiteral("1,234,567"));
        QCOMPARE(Platform::Culture::timeSeparator(), QStringLiteral(":"));
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
        QCOMPARE(Platform::Culture::timeSeparator(), QStringLiteral("."));
        // The default locale belongs to the whole process, so it goes back to the neutral C locale
        // for whatever runs next.
        QLocale::setDefault(QLocale::c());
    }
};

// The code tested here needs no GUI, so a core application is enough for it.
QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
