/*
 * Drives the reader's page: three main views, a reader overlay on top of them, and the handlers
 * that tie both to the services. The first show starts InitializeAsync, which loads the feeds and
 * settings, fills the feed chooser and then fetches articles. LoadArticlesAsync turns the
 * chooser's current row into a fetch and puts the result in the model, the tile and the status
 * line. Adding or removing a feed goes through the store first, then rebuilds the chooser and
 * loads again. The flags initialized and suppressComboEvents keep changes made by the code from
 * being taken for the user's. Coroutines that use the page after a suspension hold a Lifetime
 * watch and test it first.
 */
#include "ui/MainPage.h"

#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/Resources.h"
#include "platform/html/HtmlEntities.h"
#include "platform/tile/TileUpdates.h"
#include "platform/ui/Button.h"
#include "platform/ui/ItemsControl.h"
#include "platform/ui/Launcher.h"
#include "platform/ui/ProgressRing.h"
#include "platform/ui/SystemNavigationManager.h"
#include "platform/ui/ToggleSwitch.h"
#include "platform/ui/Visibility.h"
#include "platform/ui/WebView.h"
#include "tile/TileService.h"
#include "ui/ArticleListModel.h"
#include "ui/MainPageMarkup.h"
#include "ui/ThumbnailCache.h"

#include "ui_MainPage.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QStringListModel>
#include <algorithm>
#include <climits>

namespace Tolvane {

using Platform::Visibility;
using Platform::SetVisibility;
using Platform::VisibilityOf;

namespace {

// Ends inside an open h1, so the title has to be the next thing appended, and BuildReaderHtml
// closes the h1, the wrap div and the body. BuildReaderHtml also searches this text for the end of
// the head, so that tag must stay in it.
const QString HeadLiteral = QStringLiteral(
    "<!DOCTYPE html><html><head><meta charset='utf-8' /><meta name='viewport' content='width=device-width, "
    "initial-scale=1' /><style>html,body{margin:0;padding:0;background:#000;color:#eee;font-family:'Segoe "
    "UI',sans-serif;font-size:17px;line-height:1.55;}.wrap{padding:16px;}h1{font-size:22px;line-height:1.3;"
    "margin:0 0 6px 0;color:#fff;}.meta{color:#888;font-size:13px;margin:0 0 16px 0;}img{max-width:100%;"
    "height:auto;border-radius:6px;}a{color:#4aa3ff;}figure{margin:12px 0;}figcaption{color:#999;font-size:"
    "13px;}pre,code{white-space:pre-wrap;word-wrap:break-word;}</style></head><body><div class='wrap'><h1>");

// The casts lose nothing, since QColor gives each component as 0 to 255. Alpha goes first.
Platform::Color fromQColor(const QColor &c)
{
    return Platform::ColorHelper::FromArgb(quint8(c.alpha()), quint8(c.red()), quint8(c.green()),
                                           quint8(c.blue()));
}

// A choice's minutes from its tag's text: an integer in the user's culture,
// white space around it and a sign allowed. nullopt when there is no tag.
std::optional<qint32> tagMinutes(const QVariant &tag)
{
    // A missing tag is an ordinary case that callers skip; a tag whose text is no number throws
    // further down.
    if (!tag.isValid() || tag.isNull())
        return std::nullopt;
    const QString text = tag.toString().trimmed();
    bool ok = false;
    // The user's locale is tried first, then QString's own locale-independent parse. With an
    // English locale "1,000" gives 1000 in the first try, which the second would refuse.
    qint32 value = QLocale().toInt(text, &ok);
    if (!ok)
        value = text.toInt(&ok);
    // Text of nothing but spaces ends here too: it is trimmed to an empty string, which neither
    // parse accepts.
    if (!ok)
        throw Platform::FormatError(QStringLiteral("Input string was not in a correct format."));
    return value;
}

void repaintEverything()
{
    // update() only schedules a paint, so calling this several times before the event loop runs
    // again costs one repaint, not several.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->update();
}

} // namespace

// Uses the discovery service's default search address; the other constructor lets the caller
// choose it.
MainPage::MainPage(QWidget *parent)
    : MainPage(Services::FeedDiscoveryService::DefaultSearchBaseAddress, parent)
{
}

MainPage::MainPage(QString searchBaseAddress, QWidget *parent) : QWidget(parent)
{
    // These pointer types travel inside QVariant, as list items and as the Tag property of
    // buttons, and are taken out again with value().
    qRegisterMetaType<Models::ArticlePtr>();
    qRegisterMetaType<Models::FeedSourcePtr>();
    qRegisterMetaType<Models::FeedSearchResultPtr>();

    // The services and models are made before InitializeComponent, so they exist by the time the
    // widgets can raise events. Both models are children of the page and die with it.
    store = std::make_unique<Services::DataService>();
    feedService = std::make_unique<Services::FeedService>();
    discovery = std::make_unique<Services::FeedDiscoveryService>(std::move(searchBaseAddress));
    comboItems = new QStringListModel(this);
    articles = new ArticleListModel(this);
    // timer: no interval, not started.

    InitializeComponent();

    FeedSourceCombo->setModel(comboItems);
    ArticlesList->setModel(articles);

    // The page is the receiver of both connections, so Qt drops them when it is destroyed.
    connect(&timer, &QTimer::timeout, this, &MainPage::RefreshTimer_Tick);
    connect(Platform::SystemNavigationManager::GetForCurrentView(), &Platform::SystemNavigationManager::BackRequested,
            this, &MainPage::OnBackRequested);
    // The platform's Loaded is the first show: see showEvent.
}

MainPage::~MainPage() = default;

Platform::Button *MainPage::readerBackButton() const
{
    return ui->ReaderBackButton;
}

Platform::Button *MainPage::openInBrowserButton() const
{
    return ui->OpenInBrowserButton;
}

// ---- Views and navigation ----

void MainPage::ShowMainView(int view)
{
    // The views are 0 articles, 1 feeds and 2 settings. The value is kept because the timer, the
    // back request and closing the reader all ask which view is up.
    currentView = view;
    SetVisibility(ArticlesView, view == 0 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(FeedsView, view == 1 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(SettingsView, view == 2 ? Visibility::Visible : Visibility::Collapsed);
    // The accent brush is fetched on each call instead of being kept. Calling this again with the
    // same view therefore renews the buttons, which AccentColorToggle_Toggled relies on.
    NavFeed->SetBackground(view == 0 ? GetAccentBrush() : NavInactiveBrush);
    NavFeeds->SetBackground(view == 1 ? GetAccentBrush() : NavInactiveBrush);
    NavSettings->SetBackground(view == 2 ? GetAccentBrush() : NavInactiveBrush);
    // The chooser and the refresh button act on the article list, so they show with view 0 alone.
    SetVisibility(FeedSourceCombo, view == 0 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(RefreshButton, view == 0 ? Visibility::Visible : Visibility::Collapsed);
}

// The tabs are 0 for the followed feeds, 1 for discovery and 2 for adding by address. Unlike the
// main view, the chosen tab is not stored; it can be told only from which panel is visible.
void MainPage::ShowFeedsTab(int tab)
{
    SetVisibility(MyFeedsPanel, tab == 0 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(DiscoverPanel, tab == 1 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(ManualPanel, tab == 2 ? Visibility::Visible : Visibility::Collapsed);
    FeedsMineTab->SetBackground(tab == 0 ? GetAccentBrush() : TabInactiveBrush);
    FeedsDiscoverTab->SetBackground(tab == 1 ? GetAccentBrush() : TabInactiveBrush);
    FeedsManualTab->SetBackground(tab == 2 ? GetAccentBrush() : TabInactiveBrush);
}

// Throws when the lookup gives no brush, so callers can use the result without a null check.
// ApplyAccentColor does its own lookup, because it also needs the brush to be a solid one.
Platform::BrushPtr MainPage::GetAccentBrush()
{
    Platform::BrushPtr brush = Platform::applicationResources().Lookup(QStringLiteral("AppAccentBrush"));
    if (!brush)
        throw Platform::TypeError(QStringLiteral("The resource \"AppAccentBrush\" is not a brush"));
    return brush;
}

void MainPage::NavFeed_Click() { ShowMainView(0); }
void MainPage::NavFeeds_Click() { ShowMainView(1); }
void MainPage::NavSettings_Click() { ShowMainView(2); }
void MainPage::FeedsMineTab_Click() { ShowFeedsTab(0); }
void MainPage::FeedsDiscoverTab_Click() { ShowFeedsTab(1); }
void MainPage::FeedsManualTab_Click() { ShowFeedsTab(2); }

// ---- Initialisation ----

void MainPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag limits the initial load to
    // the first.
    if (!m_loadedRaised) {
        m_loadedRaised = true;
        MainPage_Loaded();
    }
}

void MainPage::MainPage_Loaded()
{
    // A plain handler cannot await, so here and in the other handlers the coroutine goes to
    // FireAndForget, with the handler's name to identify it.
    Platform::FireAndForget(MainPage_LoadedAsync(), "MainPage_Loaded");
}

QCoro::Task<> MainPage::MainPage_LoadedAsync()
{
    co_await InitializeAsync();
}

QCoro::Task<> MainPage::InitializeAsync()
{
    // The watch lives in the coroutine's frame and shares the flag that the page's Lifetime
    // clears, so it can still be read after the page is gone.
    const Lifetime::Watch alive = m_lifetime.watch();
    try {
        co_await store->LoadFeedsAsync();
    } catch (...) {
        // A feed list that cannot be read or seeded must not leave the page dead:
        // it comes up with the list the store holds, and the articles view says why
        // it is empty.
        if (alive)
            Platform::ReportEscapedFailure("InitializeAsync", std::current_exception());
    }
    // Tested outside the try block so that it covers both ways out of the load, success and
    // failure.
    if (!alive)
        co_return;
    // The settings go into their controls while initialized is still false. The change events this
    // may raise are then not taken as the user's choice, and nothing is saved back or registered.
    LoadAccentSetting();
    LoadRefreshIntervalSetting();
    LoadLiveTileSetting();
    VersionText->setText(VersionBanner);
    RefreshMyFeedsList();
    // Selects row 0, so the first load below fetches all feeds.
    RebuildFeedCombo(AllFeedsTitle);
    ShowFeedsTab(0);
    // Set before the await below, so the user's changes count while the first articles are still
    // being fetched.
    initialized = true;
    co_await LoadArticlesAsync();
}

// ---- Articles and the feed chooser ----

QCoro::Task<> MainPage::LoadArticlesAsync()
{
    // Row 0 of the chooser stands for all feeds and row n for comboOptions at n - 1. Row 3, for
    // example, fetches comboOptions.at(2).
    const Lifetime::Watch alive = m_lifetime.watch();
    int index = FeedSourceCombo->currentIndex();
    // A combo box without a selection reports -1, which is treated as all feeds.
    if (index < 0)
        index = 0;
    SetVisibility(StatusText, Visibility::Collapsed);
    LoadingRing->SetIsActive(true);
    try {
        QList<Models::ArticlePtr> list;
        if (index == 0) {
            list = co_await feedService->FetchAllAsync(store->Feeds());
        } else {
            // A local copy of the pointer keeps the feed at hand during the fetch, even if
            // RebuildFeedCombo empties comboOptions meanwhile.
            const Models::FeedSourcePtr feed = comboOptions.at(index - 1);
            list = co_await feedService->FetchFeedAsync(feed->Url(), feed->Title());
        }
        if (!alive)
            co_return;
        // Replace takes its list by value, and copying a QList shares its data, so list can still
        // be read for the tile below.
        articles->Replace(list);
        // The tile shows the first article of the list just loaded. With no articles it gets null,
        // which clears it.
        if (store->IsLiveTileEnabled())
            Services::TileService::UpdateTile(list.isEmpty() ? nullptr : list.first());
        // An empty list has three explanations, tried in this order: feeds exist but gave nothing,
        // the feed list could not be read, or no feed has been added yet.
        if (articles->isEmpty()) {
            StatusText->setText(!store->Feeds().isEmpty()    ? QStringLiteral("No articles found.")
                                : store->CouldNotReadFeeds() ? ReadFailedText
                                                             : QStringLiteral("No feeds yet. Add one from the Feeds tab."));
            SetVisibility(StatusText, Visibility::Visible);
        }
    } catch (...) {
        if (!alive)
            co_return;
        // A failed load drops the previous rows, so the message does not stand over articles of
        // another feed. The tile is left as it was.
        articles->Clear();
        StatusText->setText(QStringLiteral("Could not load this feed.\n")
                            + Platform::errorMessage(std::current_exception()));
        SetVisibility(StatusText, Visibility::Visible);
    }
    // Success and failure both come through here. The early returns skip it because the page, and
    // the ring with it, no longer exists.
    LoadingRing->SetIsActive(false);
}

void MainPage::RebuildFeedCombo(const QString &selectedTitle)
{
    // Removing rows, inserting the first one and setting the index can all change the combo's
    // selection. Without the flag such a change would start a load of its own; callers start the
    // one load they want afterwards.
    suppressComboEvents = true;
    // Clears the flag on the way out, also when an exception leaves the function; otherwise the
    // chooser would stay deaf to the user.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{suppressComboEvents};

    // The sorted copy and the rows below must stay in step: feeds "beta" and "Alpha" become rows 1
    // "Alpha" and 2 "beta", with row 0 for all feeds. LoadArticlesAsync maps rows back to feeds by
    // that offset.
    comboOptions.clear();
    comboOptions.append(store->Feeds());
    std::sort(comboOptions.begin(), comboOptions.end(),
              [](const Models::FeedSourcePtr &a, const Models::FeedSourcePtr &b) {
                  return CompareFeedTitles(a, b) < 0;
              });
    comboItems->removeRows(0, comboItems->rowCount());
    QStringList titles{AllFeedsTitle};
    for (const Models::FeedSourcePtr &feed : std::as_const(comboOptions))
        titles.append(feed->Title());
    for (const QString &title : std::as_const(titles)) {
        const int row = comboItems->rowCount();
        comboItems->insertRows(row, 1);
        comboItems->setData(comboItems->index(row), title);
    }
    int index = 0;
    if (!selectedTitle.isEmpty()) {
        // The position in titles is already the combo's row, since titles begins with the entry
        // for all feeds. A title that is no longer there falls back to row 0.
        const int found = int(titles.indexOf(selectedTitle));
        index = found < 0 ? 0 : found;
    }
    FeedSourceCombo->setCurrentIndex(index);
}

// Negative, zero or positive, like a three-way comparison. A null title sorts before any other and
// two nulls are equal, which keeps the ordering consistent for std::sort. An empty title that is
// not null goes to the collator.
int MainPage::CompareFeedTitles(const Models::FeedSourcePtr &a, const Models::FeedSourcePtr &b)
{
    const QString &x = a->Title();
    const QString &y = b->Title();
    if (x.isNull() || y.isNull())
        return x.isNull() ? (y.isNull() ? 0 : -1) : 1;
    // Built on the first call and reused, as sorting compares many pairs; it keeps the locale that
    // was the default at that moment.
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(x, y);
}

// Gives the title rather than the row, because a row number loses its meaning once the list is
// sorted anew after a feed is added or removed.
QString MainPage::GetSelectedFeedTitle() const
{
    if (FeedSourceCombo->currentIndex() < 0)
        return AllFeedsTitle;
    return FeedSourceCombo->currentText();
}

void MainPage::RefreshMyFeedsList()
{
    // The feeds appear here in the store's order; only the chooser sorts them.
    QVariantList items;
    for (const Models::FeedSourcePtr &feed : store->Feeds())
        items.append(QVariant::fromValue(feed));
    MyFeedsList->SetItemsSource(items);
}

void MainPage::OnFeedsChanged()
{
    Platform::FireAndForget(OnFeedsChangedAsync(), "OnFeedsChanged");
}

QCoro::Task<> MainPage::OnFeedsChangedAsync()
{
    RefreshMyFeedsList();
    // The selected title is read before RebuildFeedCombo starts emptying the combo, so the user's
    // choice survives the rebuild if that feed still exists.
    RebuildFeedCombo(GetSelectedFeedTitle());
    co_await LoadArticlesAsync();
}

void MainPage::RefreshButton_Click()
{
    Platform::FireAndForget(LoadArticlesAsync(), "RefreshButton_Click");
}

void MainPage::FeedSourceCombo_SelectionChanged()
{
    // Ignores changes made while the page is still starting up and those made by RebuildFeedCombo.
    if (!initialized || suppressComboEvents)
        return;
    Platform::FireAndForget(LoadAnotherListAsync(), "FeedSourceCombo_SelectionChanged");
}

QCoro::Task<> MainPage::LoadAnotherListAsync()
{
    // The list view keeps its scroll position across a change of its items: the
    // list of another entry would open where the old one was left.
    const Lifetime::Watch alive = m_lifetime.watch();
    // Remembers which entry this load is for. If the user picks another one during the fetch, the
    // scroll is left to the load which that choice started.
    const int entry = FeedSourceCombo->currentIndex();
    co_await LoadArticlesAsync();
    if (alive && FeedSourceCombo->currentIndex() == entry)
        ArticlesList->scrollToTop();
}

void MainPage::RefreshTimer_Tick()
{
    // A refresh replaces the rows, so it is skipped unless the article list is in front with no
    // reader over it. The timer goes on running, and the next tick tries again.
    if (currentView != 0 || VisibilityOf(ReaderOverlay) != Visibility::Collapsed)
        return;
    Platform::FireAndForget(LoadArticlesAsync(), "RefreshTimer_Tick");
}

// ---- The reader ----

void MainPage::ArticlesList_ItemClick(const QVariant &clickedItem)
{
    const auto article = clickedItem.value<Models::ArticlePtr>();
    // value() gives a null pointer when the variant holds some other type.
    if (!article)
        return;
    OpenReader(article);
}

void MainPage::OpenReader(Models::ArticlePtr article)
{
    // Holds on to the article while it is open, as a refresh may take it out of the model;
    // OpenInBrowser_Click reads its link from here.
    currentArticle = article;
    ReaderTitle->setText(article->Title());
    ReaderWebView->NavigateToString(BuildReaderHtml(*article));
    SetVisibility(ReaderOverlay, Visibility::Visible);
    // Moves the keyboard focus off the list that the overlay now covers.
    ui->ReaderBackButton->setFocus();
}

QString MainPage::BuildReaderHtml(const Models::Article &article)
{
    using Platform::Html::HtmlEncode;
    QString html = HeadLiteral;
    // The page is served from the reader's own scheme, so the article's relative
    // pictures and links would resolve against that and never load: they belong
    // to the article's page. Only a web address can be that base.
    const QUrl link = Platform::parseAbsoluteUri(article.Link());
    // The base goes in while html holds nothing but the fixed head, so the search cannot hit text
    // from the article. A picture given as "pic/1.png" then loads from beside the article's own
    // page.
    if (Platform::Launcher::isLaunchable(link))
        html.insert(html.indexOf(QLatin1String("</head>")),
                    QStringLiteral("<base href='") + HtmlEncode(link.toString(QUrl::FullyEncoded))
                        + QStringLiteral("' />"));
    html += HtmlEncode(article.Title());
    html += QStringLiteral("</h1><div class='meta'>");
    html += HtmlEncode(article.FeedAndDate());
    html += QStringLiteral("</div>");
    // The content is markup already and is added unchanged. The summary, used when there is no
    // content, is plain text and gets encoded like the title and date.
    if (const QString content = article.ContentHtml(); !content.isEmpty())
        html += content;
    else
        html += QStringLiteral("<p>") + HtmlEncode(article.Summary()) + QStringLiteral("</p>");
    html += QStringLiteral("</div></body></html>");
    return html;
}

void MainPage::ReaderBack_Click()
{
    // Has to be read before the overlay is collapsed, as it decides whether focus is moved at the
    // end.
    const bool wasOpen = VisibilityOf(ReaderOverlay) == Visibility::Visible;
    SetVisibility(ReaderOverlay, Visibility::Collapsed);
    // The web view is only hidden, not destroyed, so a blank page takes the place of the article
    // in it.
    ReaderWebView->NavigateToString(BlankPage);
    currentArticle.reset();
    // Hiding the reader hands focus to the next control in the chain, the feed
    // chooser, where the arrow keys would change the feed: go back to the list
    // the article was opened from (or the current view's button).
    if (wasOpen) {
        if (currentView == 0)
            ArticlesList->setFocus(Qt::OtherFocusReason);
        else
            (currentView == 1 ? NavFeeds : NavSettings)->setFocus(Qt::OtherFocusReason);
    }
}

void MainPage::OnBackRequested(QObject *, Platform::BackRequestedEventArgs &args)
{
    // Undoes one layer per request: first the reader, then a view other than the articles. With
    // the reader open over the settings, for example, it takes two requests to reach the articles.
    // With nothing left to close, the request stays unhandled.
    if (VisibilityOf(ReaderOverlay) == Visibility::Visible) {
        ReaderBack_Click();
        args.SetHandled(true);
    } else if (currentView != 0) {
        ShowMainView(0);
        args.SetHandled(true);
    }
}

void MainPage::OpenInBrowser_Click()
{
    Platform::FireAndForget(OpenInBrowser_ClickAsync(), "OpenInBrowser_Click");
}

QCoro::Task<> MainPage::OpenInBrowser_ClickAsync()
{
    // Its own reference to the article: closing the reader resets currentArticle, which may happen
    // while the launch is pending.
    const Models::ArticlePtr article = currentArticle;
    if (!article || article->Link().isEmpty())
        co_return;
    const QUrl uri = Platform::parseAbsoluteUri(article->Link());
    if (!uri.isValid())
        co_return;
    co_await Platform::Launcher::LaunchUriAsync(uri);
}

// ---- Search and follow ----

QCoro::Task<> MainPage::SearchAsync()
{
    const Lifetime::Watch alive = m_lifetime.watch();
    const QString query = SearchBox->text();
    if (query.trimmed().isEmpty())
        co_return;
    // The hits of the previous search go at once, so they are not seen beside the new query while
    // it runs.
    SearchResultsList->SetItemsSource(std::nullopt);
    SetVisibility(SearchStatusText, Visibility::Collapsed);
    SearchRing->SetIsActive(true);
    // A disabled button loses focus to the next control in the chain: keep it in the box.
    if (SearchButton->hasFocus())
        SearchBox->setFocus(Qt::OtherFocusReason);
    SearchButton->setEnabled(false);
    try {
        const Services::FeedSearchOutcome outcome = co_await discovery->SearchFeedsAsync(query);
        if (!alive)
            co_return;
        const QList<Models::FeedSearchResultPtr> &hits = outcome.hits;
        // Marks the feeds already followed before the hits are handed to the list.
        for (const Models::FeedSearchResultPtr &hit : hits)
            hit->SetIsSubscribed(store->ContainsFeedUrl(hit->Url()));
        QVariantList items;
        for (const Models::FeedSearchResultPtr &hit : hits)
            items.append(QVariant::fromValue(hit));
        SearchResultsList->SetItemsSource(items);
        if (hits.isEmpty()) {
            // A service that could not be asked is no answer without hits.
            if (outcome.failed)
                SearchStatusText->setText(QStringLiteral("Could not reach the feed search."));
            else
                SearchStatusText->setText(QStringLiteral("No feeds found for \"") + query.trimmed()
                                          + QStringLiteral("\"."));
            showSearchStatusAsError(outcome.failed);
            SetVisibility(SearchStatusText, Visibility::Visible);
        }
    } catch (...) {
        if (!alive)
            co_return;
        SearchStatusText->setText(QStringLiteral("Search failed. Check your connection and try again."));
        showSearchStatusAsError(false);
        SetVisibility(SearchStatusText, Visibility::Visible);
    }
    // Reached after a failure as well, so the ring stops and the button works again whatever the
    // outcome.
    SearchRing->SetIsActive(false);
    SearchButton->setEnabled(true);
}

void MainPage::showSearchStatusAsError(bool isError)
{
    // The label's own colour is whatever the page's look gave it; keep it to go back to.
    if (!m_searchStatusColor.isValid())
        m_searchStatusColor = SearchStatusText->palette().color(QPalette::WindowText);
    QPalette pal = SearchStatusText->palette();
    // An invalid QColor marks the colour as not yet taken, so it is read on the first call, before
    // the error colour could have replaced it.
    pal.setColor(QPalette::WindowText, isError ? Look::toQColor(ErrorColor) : m_searchStatusColor);
    SearchStatusText->setPalette(pal);
}

void MainPage::SearchButton_Click()
{
    Platform::FireAndForget(SearchAsync(), "SearchButton_Click");
}

void MainPage::SearchBox_KeyDown(QKeyEvent *args)
{
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter.
    if (args->key() == Qt::Key_Return || args->key() == Qt::Key_Enter)
        Platform::FireAndForget(SearchAsync(), "SearchBox_KeyDown");
}

void MainPage::AddSearchResult_Click(QObject *sender)
{
    Platform::FireAndForget(AddSearchResult_ClickAsync(sender), "AddSearchResult_Click");
}

QCoro::Task<> MainPage::AddSearchResult_ClickAsync(QObject *sender)
{
    const Lifetime::Watch alive = m_lifetime.watch();
    auto *button = qobject_cast<QAbstractButton *>(sender);
    if (!button)
        co_return;
    // The button is used only up to this point. The hit is held by its own pointer across the save
    // below, so the row may vanish meanwhile.
    const auto hit = button->property("Tag").value<Models::FeedSearchResultPtr>();
    if (!hit)
        co_return;
    if (store->ContainsFeedUrl(hit->Url())) {
        ShowFeedStatus(QStringLiteral("You already follow \"") + hit->Title() + QStringLiteral("\"."), true);
        co_return;
    }
    bool added = false;
    try {
        added = co_await store->AddFeedAsync(hit->Title(), hit->Url(), hit->IconUrl());
    } catch (...) {
        // The feed list could not be saved: say so rather than nothing, and let
        // the containment report it.
        if (alive)
            ShowFeedStatus(SaveFailedText, true);
        throw;
    }
    // Nothing is marked or reloaded unless the store reports that it added the feed.
    if (!alive || !added)
        co_return;
    // OnFeedsChanged starts the reload without being awaited, so the message below appears while
    // articles are still loading.
    hit->SetIsSubscribed(true);
    OnFeedsChanged();
    ShowFeedStatus(QStringLiteral("Added \"") + hit->Title() + QStringLiteral("\"."), false);
}

void MainPage::ShowFeedStatus(const QString &text, bool isError)
{
    FeedStatusText->setText(text);
    const auto brush = std::make_shared<Platform::SolidColorBrush>(isError ? ErrorColor : SuccessColor);
    QPalette pal = FeedStatusText->palette();
    pal.setColor(QPalette::WindowText, Look::toQColor(brush->color()));
    FeedStatusText->setPalette(pal);
    // The colour is also published as a property, as its ARGB number, next to the palette entry
    // that the label paints with.
    FeedStatusText->setProperty("Foreground", QVariant::fromValue(brush->color().argb()));
}

// ---- Add by address and remove ----

QCoro::Task<> MainPage::AddFromUrlAsync()
{
    const Lifetime::Watch alive = m_lifetime.watch();
    const QString text = AddUrlBox->text();
    if (text.trimmed().isEmpty())
        co_return;
    ShowFeedStatus(QStringLiteral("Resolving feed\u2026"), false);
    if (AddUrlButton->hasFocus())
        AddUrlBox->setFocus(Qt::OtherFocusReason);
    AddUrlButton->setEnabled(false);
    try {
        // Discovery can end in three ways: no usable feed, one already followed, or a new one.
        // Only the last reaches the store.
        const Models::FeedSourcePtr feed = co_await discovery->ResolveFeedAsync(text);
        if (!alive)
            co_return;
        if (!feed || feed->Url().isEmpty()) {
            ShowFeedStatus(QStringLiteral("No feed found at that address."), true);
        } else if (store->ContainsFeedUrl(feed->Url())) {
            ShowFeedStatus(QStringLiteral("You already follow that feed."), true);
        } else {
            const QString title = feed->Title();
            const bool added = co_await store->AddFeedAsync(feed->Title(), feed->Url(), feed->IconUrl());
            if (!alive)
                co_return;
            if (added) {
                // The box is emptied only after a successful add; after an error the address stays
                // there to be corrected.
                AddUrlBox->setText(QString());
                OnFeedsChanged();
                ShowFeedStatus(QStringLiteral("Added \"") + title + QStringLiteral("\"."), false);
            }
        }
    } catch (...) {
        if (!alive)
            co_return;
        ShowFeedStatus(QStringLiteral("Could not add that feed."), true);
    }
    // Both success and a caught failure arrive here, so the button disabled above becomes usable
    // again.
    AddUrlButton->setEnabled(true);
}

void MainPage::AddUrlBox_KeyDown(QKeyEvent *args)
{
    if (args->key() == Qt::Key_Return || args->key() == Qt::Key_Enter)
        Platform::FireAndForget(AddFromUrlAsync(), "AddUrlBox_KeyDown");
}

void MainPage::AddUrlButton_Click()
{
    Platform::FireAndForget(AddFromUrlAsync(), "AddUrlButton_Click");
}

void MainPage::RemoveFeed_Click(QObject *sender)
{
    Platform::FireAndForget(RemoveFeed_ClickAsync(sender), "RemoveFeed_Click");
}

QCoro::Task<> MainPage::RemoveFeed_ClickAsync(QObject *sender)
{
    const Lifetime::Watch alive = m_lifetime.watch();
    auto *button = qobject_cast<QAbstractButton *>(sender);
    if (!button)
        co_return;
    const auto feed = button->property("Tag").value<Models::FeedSourcePtr>();
    if (!feed)
        co_return;
    // The choice is noted before the removal, to be compared with the removed feed's title
    // afterwards.
    QString selected = GetSelectedFeedTitle();
    // The button may be deleted while the removal is pending; QPointer then turns null, where a
    // raw pointer would dangle.
    const QPointer<QAbstractButton> clicked = button;
    try {
        co_await store->RemoveFeedAsync(feed->Url());
    } catch (...) {
        if (alive)
            ShowFeedStatus(SaveFailedText, true);
        throw;
    }
    if (!alive)
        co_return;
    // The rebuilt list drops the button that had focus; the next row's takes it.
    int focusedRow = -1;
    // The row is found through the button's parent and must be looked up before RefreshMyFeedsList
    // replaces the rows. It stays -1 if focus was elsewhere, and focus is then left alone.
    if (clicked && clicked->hasFocus())
        focusedRow = int(MyFeedsList->rows().indexOf(clicked->parentWidget()));
    RefreshMyFeedsList();
    if (focusedRow >= 0)
        Look::focusFeedRow(*MyFeedsList, focusedRow, FeedsMineTab);
    const bool selectedGoes = selected == feed->Title();
    if (selectedGoes)
        selected = AllFeedsTitle;
    // The rebuild raises no load by itself, so one follows in either case. If the selected feed
    // was removed, the chooser falls back to all feeds and the list starts at the top; otherwise
    // the scroll position is kept.
    RebuildFeedCombo(selected);
    if (selectedGoes)
        co_await LoadAnotherListAsync();
    else
        co_await LoadArticlesAsync();
}

// ---- The settings view ----

void MainPage::LoadAccentSetting()
{
    // Without a stored value the system's accent is used.
    const bool useSystem =
        Services::DataService::ReadBooleanSetting(store->settings().Values(), QStringLiteral("useSystemAccent"), true);
    AccentColorToggle->SetIsOn(useSystem);
    ApplyAccentColor(useSystem);
}

void MainPage::ApplyAccentColor(bool useSystem)
{
    // The shared brush gets its new colour in place, so whoever holds it sees the change without a
    // new lookup.
    const auto brush = std::dynamic_pointer_cast<Platform::SolidColorBrush>(
        Platform::applicationResources().Lookup(QStringLiteral("AppAccentBrush")));
    if (!brush)
        return;
    // Reads the application's palette, not the page's: the page's Highlight is overwritten below
    // and would return the last accent instead of the system's.
    const Platform::Color color =
        useSystem ? fromQColor(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight))
                  : DefaultAccentColor;
    brush->setColor(color);
    // The page's own controls (switches, rings, list accents) follow the accent too.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Look::toQColor(color));
    setPalette(pal);
    Look::applyPopupLook(palette(), {FeedSourceCombo, RefreshIntervalCombo});
    // Changing a brush's colour does not by itself make the widgets that paint with it redraw.
    repaintEverything();
}

void MainPage::LoadRefreshIntervalSetting()
{
    const qint32 minutes = store->GetRefreshIntervalMinutes();
    int chosen = -1;
    for (int i = 0; i < RefreshIntervalCombo->count(); ++i) {
        const std::optional<qint32> tag = tagMinutes(RefreshIntervalCombo->itemData(i, TagRole));
        if (!tag)
            continue;
        if (*tag == minutes) {
            chosen = i;
            break;
        }
    }
    // A stored interval that matches no entry shows row 2, yet the timer still runs at the stored
    // value: with 45 stored and no such entry, it ticks every 45 minutes.
    if (chosen < 0)
        chosen = 2;
    // Selecting the row may raise the selection handler, which applies the minutes of that row's
    // tag. The stored minutes are therefore applied after it, so that they win.
    RefreshIntervalCombo->setCurrentIndex(chosen);
    ApplyRefreshInterval(minutes);
}

void MainPage::ApplyRefreshInterval(qint32 minutes)
{
    // Stopping first means that zero or a negative number of minutes turns automatic refresh off.
    timer.stop();
    if (minutes <= 0)
        return;
    // QTimer counts in int milliseconds: anything longer than about 24 days
    // waits that long instead of overflowing into a negative interval.
    const qint64 ms = qint64(minutes) * 60 * 1000;
    // 30 minutes become 1,800,000 ms. 40,000 minutes would be 2,400,000,000 ms, above the int
    // limit of 2,147,483,647, and are cut to that limit.
    timer.setInterval(int(qMin<qint64>(ms, INT_MAX)));
    timer.start();
}

void MainPage::LoadLiveTileSetting()
{
    LiveTileToggle->SetIsOn(store->IsLiveTileEnabled());
}

void MainPage::AccentColorToggle_Toggled()
{
    if (!initialized)
        return;
    // Saves the choice, recolours the brush, then shows the current view again so that its
    // navigation button takes up the accent.
    Platform::RunContained([this] {
        store->settings().Values().Insert(QStringLiteral("useSystemAccent"), AccentColorToggle->IsOn());
        ApplyAccentColor(AccentColorToggle->IsOn());
        ShowMainView(currentView);
    }, "AccentColorToggle_Toggled");
}

void MainPage::RefreshIntervalCombo_SelectionChanged()
{
    Platform::FireAndForget(RefreshIntervalCombo_SelectionChangedAsync(), "RefreshIntervalCombo_SelectionChanged");
}

QCoro::Task<> MainPage::RefreshIntervalCombo_SelectionChangedAsync()
{
    const Lifetime::Watch alive = m_lifetime.watch();
    const int index = RefreshIntervalCombo->currentIndex();
    if (index < 0)
        co_return;
    const std::optional<qint32> minutes = tagMinutes(RefreshIntervalCombo->itemData(index, TagRole));
    if (!minutes)
        co_return;
    // During startup the selection comes from the stored setting, so there is nothing to save and
    // no task to register; only the timer is set.
    if (initialized) {
        store->SetRefreshIntervalMinutes(*minutes);
        co_await Services::TileService::RegisterTileTaskAsync(*minutes);
        if (!alive)
            co_return;
    }
    ApplyRefreshInterval(*minutes);
}

void MainPage::LiveTileToggle_Toggled()
{
    Platform::FireAndForget(LiveTileToggle_ToggledAsync(), "LiveTileToggle_Toggled");
}

QCoro::Task<> MainPage::LiveTileToggle_ToggledAsync()
{
    const Lifetime::Watch alive = m_lifetime.watch();
    if (!initialized)
        co_return;
    // Read once, so that the saved setting and the branch taken agree.
    const bool on = LiveTileToggle->IsOn();
    store->SetLiveTileEnabled(on);
    if (on) {
        co_await Services::TileService::RegisterTileTaskAsync(store->GetRefreshIntervalMinutes());
        if (!alive)
            co_return;
        // Uses the articles already in the list instead of fetching, so the tile fills at once;
        // with an empty list it is cleared.
        Services::TileService::UpdateTile(articles->isEmpty() ? nullptr : articles->At(0));
    } else {
        // The task is unregistered before the tile is cleared, so no later run of it is left
        // scheduled to fill the tile again.
        Services::TileService::UnregisterTileTask();
        Platform::TileUpdateManager::CreateTileUpdaterForApplication().Clear();
    }
}

} // namespace Tolvane
