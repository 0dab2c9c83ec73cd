/*
 * Checks how the list model lets go of articles when its rows are replaced or cleared: a view must
 * see one reset and no row inserts, and the dropped objects must be destroyed on a thread other
 * than the caller's. One test body runs for both cases. It hooks the articles' destroyed signals,
 * holds one article itself, swaps the list, and waits for atomic counters to reach the expected
 * total.
 */
#include "models/Article.h"
#include "ui/ArticleListModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace Tolvane;
using Models::ArticlePtr;

namespace {
// The title is the prefix plus the row number, so "old " gives "old 7" at row 7. The returned list
// is the sole owner of the articles.
QList<ArticlePtr> makeArticles(int count, const QString &prefix)
{
    QList<ArticlePtr> list;
    for (int i = 0; i < count; ++i) {
        auto article = std::make_shared<Models::Article>();
        article->SetTitle(prefix + QString::number(i));
        list.append(article);
    }
    return list;
}
} // namespace

class TestArticleListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A refresh swaps the whole list in one reset; the dropped articles are freed on a
    // worker thread, except those still in use elsewhere (the open reader, the tile).
    void replacingFreesTheOldRowsOffThisThread_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("replaced by a new list") << false;
        QTest::newRow("cleared") << true;
    }
    void replacingFreesTheOldRowsOffThisThread()
    {
        QFETCH(bool, clear);
        constexpr int count = 2000;
        ArticleListModel model;
        model.Replace(makeArticles(count, QStringLiteral("old ")));

        std::atomic<int> freed{0};
        std::atomic<int> freedHere{0};
        QThread *const uiThread = QThread::currentThread();
        for (const ArticlePtr &article : model.items()) {
            // The direct connection runs the lambda in whichever thread destroys the article,
            // which is why the counters are atomic.
            connect(article.get(), &QObject::destroyed, article.get(), [&, uiThread] {
                ++freed;
                if (QThread::currentThread() == uiThread)
                    ++freedHere;
            }, Qt::DirectConnection);
        }
        ArticlePtr stillOpen = model.At(7);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        if (clear) {
            model.Clear();
            QCOMPARE(model.Count(), 0);
        } else {
            model.Replace(makeArticles(3, QStringLiteral("new ")));
            QCOMPARE(model.Count(), 3);
            QCOMPARE(model.index(0).data().toString(), QStringLiteral("new 0"));
            QCOMPARE(model.At(2)->Title(), QStringLiteral("new 2"));
        }
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserts.count(), 0);

        // One of the 2000 articles is still held by stillOpen, so 1999 can go now.
        QTRY_COMPARE_WITH_TIMEOUT(freed.load(), count - 1, 10'000);
        QCOMPARE(freedHere.load(), 0);
        QCOMPARE(stillOpen->Title(), QStringLiteral("old 7"));
        stillOpen.reset(); // the last holder frees it where it is
        QCOMPARE(freed.load(), count);
    }
};

QTEST_GUILESS_MAIN(TestArticleListModel)
#include "tst_articlelistmodel.moc"
