#include "FeedDump.h"

#include "platform/Error.h"
#include "platform/syndication/SyndicationFeed.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Tolvane::Platform;

class TestSyndicationFeed : public QObject {
    Q_OBJECT

private slots:
    void goldenFiles_data();
    void goldenFiles();
};

namespace {
QString fixtures() { return QStringLiteral(TOLVANE_TEST_DATA_DIR "/fixtures"); }

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
} // namespace

// Each fixture NAME.xml is parsed as if fetched from https://example.org/feeds/feed.xml
// and compared with NAME.expected. TOLVANE_UPDATE_GOLDEN=1 writes the expected
// files instead (review them before committing).
void TestSyndicationFeed::goldenFiles_data()
{
    QTest::addColumn<QString>("name");
    const QStringList files = QDir(fixtures()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    for (const QString &file : files) {
        const QString name = file.chopped(4);
        QTest::newRow(name.toUtf8().constData()) << name;
    }
}

void TestSyndicationFeed::goldenFiles()
{
    QFETCH(QString, name);
    const QByteArray bytes = readFile(fixtures() + QLatin1Char('/') + name + QStringLiteral(".xml"));
    const QString expectedPath = fixtures() + QLatin1Char('/') + name + QStringLiteral(".expected");
    QString actual;
    try {
        actual = Testing::dumpFeed(
            SyndicationFeed::Load(bytes, QUrl(QStringLiteral("https://example.org/feeds/feed.xml"))));
    } catch (const FormatError &e) {
        actual = QStringLiteral("FormatError: ") + e.message() + QLatin1Char('\n');
    }
    if (qEnvironmentVariableIntValue("TOLVANE_UPDATE_GOLDEN")) {
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
        return;
    }
    const QString expected = QString::fromUtf8(readFile(expectedPath));
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no expected file for ") + name));
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestSyndicationFeed)
#include "tst_syndicationfeed.moc"
