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
#include "ui/ArticleDelegate.h"
#include "ui/ArticleListModel.h"
#include "ui/Card.h"
#include "ui/ThumbnailCache.h"

#include "ui_MainPage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QShortcut>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace Tolvane {

using Platform::Visibility;
using Platform::SetVisibility;
using Platform::VisibilityOf;

namespace {

const QString HeadLiteral = QStringLiteral(
    "<!DOCTYPE html><html><head><meta charset='utf-8' /><meta name='viewport' content='width=device-width, "
    "initial-scale=1' /><style>html,body{margin:0;padding:0;background:#000;color:#eee;font-family:'Segoe "
    "UI',sans-serif;font-size:17px;line-height:1.55;}.wrap{padding:16px;}h1{font-size:22px;line-height:1.3;"
    "margin:0 0 6px 0;color:#fff;}.meta{color:#888;font-size:13px;margin:0 0 16px 0;}img{max-width:100%;"
    "height:auto;border-radius:6px;}a{color:#4aa3ff;}figure{margin:12px 0;}figcaption{color:#999;font-size:"
    "13px;}pre,code{white-space:pre-wrap;word-wrap:break-word;}</style></head><body><div class='wrap'><h1>");

QColor toQColor(Platform::Color c)
{
    return QColor::fromRgba(c.argb());
}

Platform::Color fromQColor(const QColor &c)
{
    return Platform::ColorHelper::FromArgb(quint8(c.alpha()), quint8(c.red()), quint8(c.green()),
                                           quint8(c.blue()));
}

// A choice's minutes from its tag's text: an integer in the user's culture,
// white space around it and a sign allowed. nullopt when there is no tag.
std::optional<qint32> tagMinutes(const QVariant &tag)
{
    if (!tag.isValid() || tag.isNull())
        return std::nullopt;
    const QString text = tag.toString().trimmed();
    bool ok = false;
    qint32 value = QLocale().toInt(text, &ok);
    if (!ok)
        value = text.toInt(&ok);
    if (!ok)
        throw Platform::FormatError(QStringLiteral("Input string was not in a correct format."));
    return value;
}

QLabel *makeRowLabel(const QString &text, QWidget *parent, int px, QFont::Weight weight, const QColor &color,
                     bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont font = label->font();
    font.setPixelSize(px);
    font.setWeight(weight);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

void repaintEverything()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->update();
}

} // namespace

MainPage::MainPage(QWidget *parent)
    : MainPage(Services::FeedDiscoveryService::DefaultSearchBaseAddress, parent)
{
}

MainPage::MainPage(QString searchBaseAddress, QWidget *parent) : QWidget(parent)
{
    qRegisterMetaType<Models::ArticlePtr>();
    qRegisterMetaType<Models::FeedSourcePtr>();
    qRegisterMetaType<Models::FeedSearchResultPtr>();

    store = std::make_unique<Services::DataService>();
    feedService = std::make_unique<Services::FeedService>();
    discovery = std::make_unique<Services::FeedDiscoveryService>(std::move(searchBaseAddress));
    comboItems = new QStringListModel(this);
    articles = new ArticleListModel(this);
    // timer: no interval, not started.

    InitializeComponent();

    FeedSourceCombo->setModel(comboItems);
    ArticlesList->setModel(articles);

    connect(&timer, &QTimer::timeout, this, &MainPage::RefreshTimer_Tick);
    connect(Platform::SystemNavigationManager::GetForCurrentView(), &Platform::SystemNavigationManager::BackRequested,
            this, &MainPage::OnBackRequested);
    // The platform's Loaded is the first show: see showEvent.
}

MainPage::~MainPage()
{
    *m_alive = false;
}

Platform::Button *MainPage::readerBackButton() const
{
    return ui->ReaderBackButton;
}

Platform::Button *MainPage::openInBrowserButton() const
{
    return ui->OpenInBrowserButton;
}

void MainPage::InitializeComponent()
{
    if (contentLoaded)
        return;
    contentLoaded = true;
    ui = std::make_unique<::Ui::MainPage>();
    ui->setupUi(this);
    Connect();
    applyLook();
}

void MainPage::Connect()
{
    PageRoot = this;
    ArticlesView = ui->ArticlesView;
    FeedsView = ui->FeedsView;
    SettingsView = ui->SettingsView;
    ReaderOverlay = ui->ReaderOverlay;
    ReaderWebView = ui->ReaderWebView;
    connect(ui->ReaderBackButton, &QAbstractButton::clicked, this, &MainPage::ReaderBack_Click);
    ReaderTitle = ui->ReaderTitle;
    connect(ui->OpenInBrowserButton, &QAbstractButton::clicked, this, &MainPage::OpenInBrowser_Click);
    NavFeed = ui->NavFeed;
    connect(NavFeed, &QAbstractButton::clicked, this, &MainPage::NavFeed_Click);
    NavFeeds = ui->NavFeeds;
    connect(NavFeeds, &QAbstractButton::clicked, this, &MainPage::NavFeeds_Click);
    NavSettings = ui->NavSettings;
    connect(NavSettings, &QAbstractButton::clicked, this, &MainPage::NavSettings_Click);
    AccentColorToggle = ui->AccentColorToggle;
    connect(AccentColorToggle, &Platform::ToggleSwitch::Toggled, this, &MainPage::AccentColorToggle_Toggled);
    RefreshIntervalCombo = ui->RefreshIntervalCombo;
    {
        // The markup gives each choice its minutes as its tag.
        const QStringList tags = RefreshIntervalCombo->property("tags").toStringList();
        for (int i = 0; i < RefreshIntervalCombo->count() && i < tags.size(); ++i)
            RefreshIntervalCombo->setItemData(i, tags.at(i), TagRole);
        RefreshIntervalCombo->setCurrentIndex(-1);
    }
    connect(RefreshIntervalCombo, &QComboBox::currentIndexChanged, this,
            &MainPage::RefreshIntervalCombo_SelectionChanged);
    LiveTileToggle = ui->LiveTileToggle;
    connect(LiveTileToggle, &Platform::ToggleSwitch::Toggled, this, &MainPage::LiveTileToggle_Toggled);
    VersionText = ui->VersionText;
    MyFeedsPanel = ui->MyFeedsPanel;
    DiscoverPanel = ui->DiscoverPanel;
    ManualPanel = ui->ManualPanel;
    FeedStatusText = ui->FeedStatusText;
    AddUrlBox = ui->AddUrlBox;
    AddUrlBox->installEventFilter(this);
    AddUrlButton = ui->AddUrlButton;
    connect(AddUrlButton, &QAbstractButton::clicked, this, &MainPage::AddUrlButton_Click);
    SearchRing = ui->SearchRing;
    SearchStatusText = ui->SearchStatusText;
    SearchResultsList = ui->SearchResultsList;
    SearchResultsList->SetItemTemplate([this](const QVariant &item, QWidget *parent) {
        return makeSearchHitRow(item, parent);
    });
    SearchBox = ui->SearchBox;
    SearchBox->installEventFilter(this);
    SearchButton = ui->SearchButton;
    connect(SearchButton, &QAbstractButton::clicked, this, &MainPage::SearchButton_Click);
    MyFeedsList = ui->MyFeedsList;
    MyFeedsList->SetItemTemplate([this](const QVariant &item, QWidget *parent) { return makeFeedRow(item, parent); });
    FeedsMineTab = ui->FeedsMineTab;
    connect(FeedsMineTab, &QAbstractButton::clicked, this, &MainPage::FeedsMineTab_Click);
    FeedsDiscoverTab = ui->FeedsDiscoverTab;
    connect(FeedsDiscoverTab, &QAbstractButton::clicked, this, &MainPage::FeedsDiscoverTab_Click);
    FeedsManualTab = ui->FeedsManualTab;
    connect(FeedsManualTab, &QAbstractButton::clicked, this, &MainPage::FeedsManualTab_Click);
    LoadingRing = ui->LoadingRing;
    StatusText = ui->StatusText;
    ArticlesList = ui->ArticlesList;
    connect(ArticlesList, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        ArticlesList_ItemClick(index.data(ArticleListModel::ArticleRole));
    });
    ArticlesList->installEventFilter(this);
    FeedSourceCombo = ui->FeedSourceCombo;
    connect(FeedSourceCombo, &QComboBox::currentIndexChanged, this, &MainPage::FeedSourceCombo_SelectionChanged);
    RefreshButton = ui->RefreshButton;
    connect(RefreshButton, &QAbstractButton::clicked, this, &MainPage::RefreshButton_Click);

    // F5 and Ctrl+R do what the refresh button does, where it can be seen.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (currentView == 0 && VisibilityOf(ReaderOverlay) == Visibility::Collapsed)
                RefreshButton_Click();
        });
    }
}

void MainPage::applyLook()
{
    // Dark and calm, through the palette alone, so every control (whatever the
    // desktop's style) inherits it.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x0b, 0x0b, 0x0c));
    pal.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1f));
    pal.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x28));
    pal.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x30));
    pal.setColor(QPalette::Light, QColor(0x44, 0x44, 0x4a));
    pal.setColor(QPalette::Midlight, QColor(0x36, 0x36, 0x3b));
    pal.setColor(QPalette::Mid, QColor(0x70, 0x70, 0x76));
    pal.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    pal.setColor(QPalette::Shadow, QColor(0, 0, 0));
    pal.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    pal.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    pal.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    pal.setColor(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x94));
    pal.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x2c, 0x30));
    pal.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, QColor(0x7a, 0x7a, 0x80));
    pal.setColor(QPalette::Highlight, toQColor(DefaultAccentColor));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    const auto withPixelSize = [](QWidget *w, int px, QFont::Weight weight = QFont::Normal) {
        QFont font = w->font();
        font.setPixelSize(px);
        font.setWeight(weight);
        w->setFont(font);
    };
    const auto secondary = [](QWidget *w) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, QColor(0x9a, 0x9a, 0xa0));
        w->setPalette(p);
    };
    withPixelSize(this, 14);
    withPixelSize(ui->appTitle, 20, QFont::DemiBold);
    withPixelSize(ui->settingsHeading, 22, QFont::DemiBold);
    withPixelSize(ReaderTitle, 16, QFont::DemiBold);
    withPixelSize(StatusText, 15);
    withPixelSize(SearchStatusText, 15);
    for (QLabel *title : {ui->accentSettingTitle, ui->intervalSettingTitle, ui->tileSettingTitle})
        withPixelSize(title, 15);
    for (QLabel *hint : {ui->accentSettingHint, ui->intervalSettingHint, ui->tileSettingHint, ui->myFeedsHint,
                         ui->manualHint, VersionText}) {
        withPixelSize(hint, 13);
        secondary(hint);
    }
    for (QLineEdit *box : {SearchBox, AddUrlBox}) {
        box->setMinimumHeight(40);
        box->setTextMargins(6, 0, 6, 0);
        // A shade lighter than the cards, so the field reads as a field.
        QPalette p = box->palette();
        p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2f));
        box->setPalette(p);
    }
    StatusText->setContentsMargins(24, 32, 24, 24);
    SearchStatusText->setContentsMargins(4, 8, 4, 8);
    for (QWidget *bar : {ui->headerBar, ui->readerBar}) {
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, QColor(0x15, 0x15, 0x17));
        bar->setPalette(p);
        bar->setAutoFillBackground(true);
    }
    ReaderOverlay->setAutoFillBackground(true);
    keepHeaderHeight();
    applyPopupLook();
    for (QScrollArea *area : {SettingsView, ui->myFeedsScroll, ui->searchScroll}) {
        area->viewport()->setAutoFillBackground(false);
        area->widget()->setAutoFillBackground(false);
    }

    // The markup's look before the first switch: the articles view and the first tab selected.
    const Platform::BrushPtr accent = Platform::applicationResources().HasKey(QStringLiteral("AppAccentBrush"))
                                          ? Platform::applicationResources().Lookup(QStringLiteral("AppAccentBrush"))
                                          : Platform::BrushPtr(NavInactiveBrush);
    for (Platform::Button *nav : {NavFeed, NavFeeds, NavSettings}) {
        nav->setMinimumSize(120, 48);
        nav->SetBackground(NavInactiveBrush);
    }
    NavFeed->SetBackground(accent);
    for (Platform::Button *tab : {FeedsMineTab, FeedsDiscoverTab, FeedsManualTab})
        tab->SetBackground(TabInactiveBrush);
    FeedsMineTab->SetBackground(accent);
    for (Platform::Button *button : {RefreshButton, SearchButton, AddUrlButton, ui->ReaderBackButton,
                                     ui->OpenInBrowserButton})
        button->SetBackground(PlainButtonBrush);

    // Thumbnails are shown at device pixels, so fetch them at that size.
    const qreal dpr = qMax<qreal>(1.0, devicePixelRatioF());
    m_pictureNetwork = std::make_unique<Platform::NetworkAccess>();
    m_thumbnails = std::make_unique<ThumbnailCache>(
        *m_pictureNetwork, QSize(ArticleDelegate::Thumb, ArticleDelegate::Thumb) * dpr);
    m_icons = std::make_unique<ThumbnailCache>(*m_pictureNetwork, QSize(40, 40) * dpr);
    ArticlesList->setItemDelegate(new ArticleDelegate(m_thumbnails.get(), ArticlesList));
    ArticlesList->setMouseTracking(true);
    ArticlesList->viewport()->setAutoFillBackground(false);
    ArticlesList->setAutoFillBackground(false);
    connect(m_thumbnails.get(), &ThumbnailCache::imageReady, ArticlesList->viewport(), qOverload<>(&QWidget::update));
}

void MainPage::keepHeaderHeight()
{
    // The chooser and Refresh show in the articles view only: the bar keeps the
    // height it has with them, so the views below do not jump when they go.
    const QMargins margins = ui->headerLayout->contentsMargins();
    int tallest = 0;
    for (QWidget *w : {static_cast<QWidget *>(ui->appTitle), static_cast<QWidget *>(FeedSourceCombo),
                       static_cast<QWidget *>(RefreshButton)})
        tallest = qMax(tallest, qMax(w->sizeHint().height(), w->minimumHeight()));
    ui->headerBar->setMinimumHeight(tallest + margins.top() + margins.bottom());
}

void MainPage::applyPopupLook()
{
    // A combo box's list is a window of its own and takes the application's
    // palette, not the page's: give it the page's colours (accent included).
    for (QComboBox *combo : {FeedSourceCombo, RefreshIntervalCombo}) {
        QAbstractItemView *list = combo->view();
        list->window()->setPalette(palette());
        list->setPalette(palette());
    }
}

// ---- Views and navigation ----

void MainPage::ShowMainView(int view)
{
    currentView = view;
    SetVisibility(ArticlesView, view == 0 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(FeedsView, view == 1 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(SettingsView, view == 2 ? Visibility::Visible : Visibility::Collapsed);
    NavFeed->SetBackground(view == 0 ? GetAccentBrush() : NavInactiveBrush);
    NavFeeds->SetBackground(view == 1 ? GetAccentBrush() : NavInactiveBrush);
    NavSettings->SetBackground(view == 2 ? GetAccentBrush() : NavInactiveBrush);
    SetVisibility(FeedSourceCombo, view == 0 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(RefreshButton, view == 0 ? Visibility::Visible : Visibility::Collapsed);
}

void MainPage::ShowFeedsTab(int tab)
{
    SetVisibility(MyFeedsPanel, tab == 0 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(DiscoverPanel, tab == 1 ? Visibility::Visible : Visibility::Collapsed);
    SetVisibility(ManualPanel, tab == 2 ? Visibility::Visible : Visibility::Collapsed);
    FeedsMineTab->SetBackground(tab == 0 ? GetAccentBrush() : TabInactiveBrush);
    FeedsDiscoverTab->SetBackground(tab == 1 ? GetAccentBrush() : TabInactiveBrush);
    FeedsManualTab->SetBackground(tab == 2 ? GetAccentBrush() : TabInactiveBrush);
}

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

// ---- Initialisation and settings ----

void MainPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadedRaised) {
        m_loadedRaised = true;
        MainPage_Loaded();
    }
}

void MainPage::MainPage_Loaded()
{
    Platform::FireAndForget(MainPage_LoadedAsync(), "MainPage_Loaded");
}

QCoro::Task<> MainPage::MainPage_LoadedAsync()
{
    co_await InitializeAsync();
}

QCoro::Task<> MainPage::InitializeAsync()
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await store->LoadFeedsAsync();
    if (!*alive)
        co_return;
    LoadAccentSetting();
    LoadRefreshIntervalSetting();
    LoadLiveTileSetting();
    VersionText->setText(VersionBanner);
    RefreshMyFeedsList();
    RebuildFeedCombo(AllFeedsTitle);
    ShowFeedsTab(0);
    initialized = true;
    co_await LoadArticlesAsync();
}

void MainPage::LoadAccentSetting()
{
    auto &values = store->settings().Values();
    const QString key = QStringLiteral("useSystemAccent");
    const bool useSystem = values.HasKey(key) ? values.GetBoolean(key) : true;
    AccentColorToggle->SetIsOn(useSystem);
    ApplyAccentColor(useSystem);
}

void MainPage::ApplyAccentColor(bool useSystem)
{
    const auto brush = std::dynamic_pointer_cast<Platform::SolidColorBrush>(
        Platform::applicationResources().Lookup(QStringLiteral("AppAccentBrush")));
    if (!brush)
        return;
    const Platform::Color color =
        useSystem ? fromQColor(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight))
                  : DefaultAccentColor;
    brush->setColor(color);
    // The page's own controls (switches, rings, list accents) follow the accent too.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, toQColor(color));
    setPalette(pal);
    applyPopupLook();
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
    if (chosen < 0)
        chosen = 2;
    RefreshIntervalCombo->setCurrentIndex(chosen);
    ApplyRefreshInterval(minutes);
}

void MainPage::ApplyRefreshInterval(qint32 minutes)
{
    timer.stop();
    if (minutes <= 0)
        return;
    // QTimer counts in int milliseconds: anything longer than about 24 days
    // waits that long instead of overflowing into a negative interval.
    const qint64 ms = qint64(minutes) * 60 * 1000;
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
    // A failure must not unwind through the switch's signal into the event loop,
    // which would end the program: it is reported like an escaped handler failure.
    try {
        store->settings().Values().Insert(QStringLiteral("useSystemAccent"), AccentColorToggle->IsOn());
        ApplyAccentColor(AccentColorToggle->IsOn());
        ShowMainView(currentView);
    } catch (...) {
        Platform::detail::reportEscapedFailure("AccentColorToggle_Toggled", std::current_exception());
    }
}

void MainPage::RefreshIntervalCombo_SelectionChanged()
{
    Platform::FireAndForget(RefreshIntervalCombo_SelectionChangedAsync(), "RefreshIntervalCombo_SelectionChanged");
}

QCoro::Task<> MainPage::RefreshIntervalCombo_SelectionChangedAsync()
{
    const std::shared_ptr<bool> alive = m_alive;
    const int index = RefreshIntervalCombo->currentIndex();
    if (index < 0)
        co_return;
    const std::optional<qint32> minutes = tagMinutes(RefreshIntervalCombo->itemData(index, TagRole));
    if (!minutes)
        co_return;
    if (initialized) {
        store->SetRefreshIntervalMinutes(*minutes);
        co_await Services::TileService::RegisterTileTaskAsync(*minutes);
        if (!*alive)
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
    const std::shared_ptr<bool> alive = m_alive;
    if (!initialized)
        co_return;
    const bool on = LiveTileToggle->IsOn();
    store->SetLiveTileEnabled(on);
    if (on) {
        co_await Services::TileService::RegisterTileTaskAsync(store->GetRefreshIntervalMinutes());
        if (!*alive)
            co_return;
        Services::TileService::UpdateTile(articles->isEmpty() ? nullptr : articles->At(0));
    } else {
        Services::TileService::UnregisterTileTask();
        Platform::TileUpdateManager::CreateTileUpdaterForApplication().Clear();
    }
}

// ---- Articles and the feed chooser ----

QCoro::Task<> MainPage::LoadArticlesAsync()
{
    const std::shared_ptr<bool> alive = m_alive;
    int index = FeedSourceCombo->currentIndex();
    if (index < 0)
        index = 0;
    SetVisibility(StatusText, Visibility::Collapsed);
    LoadingRing->SetIsActive(true);
    try {
        QList<Models::ArticlePtr> list;
        if (index == 0) {
            list = co_await feedService->FetchAllAsync(store->Feeds());
        } else {
            const Models::FeedSourcePtr feed = comboOptions.at(index - 1);
            list = co_await feedService->FetchFeedAsync(feed->Url(), feed->Title());
        }
        if (!*alive)
            co_return;
        articles->Replace(list);
        if (store->IsLiveTileEnabled())
            Services::TileService::UpdateTile(list.isEmpty() ? nullptr : list.first());
        if (articles->isEmpty()) {
            StatusText->setText(store->Feeds().isEmpty()
                                    ? QStringLiteral("No feeds yet. Add one from the Settings tab.")
                                    : QStringLiteral("No articles found."));
            SetVisibility(StatusText, Visibility::Visible);
        }
    } catch (...) {
        if (!*alive)
            co_return;
        articles->Clear();
        StatusText->setText(QStringLiteral("Could not load this feed.\n")
                            + Platform::errorMessage(std::current_exception()));
        SetVisibility(StatusText, Visibility::Visible);
    }
    LoadingRing->SetIsActive(false);
}

void MainPage::RebuildFeedCombo(const QString &selectedTitle)
{
    suppressComboEvents = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{suppressComboEvents};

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
        const int found = int(titles.indexOf(selectedTitle));
        index = found < 0 ? 0 : found;
    }
    FeedSourceCombo->setCurrentIndex(index);
}

int MainPage::CompareFeedTitles(const Models::FeedSourcePtr &a, const Models::FeedSourcePtr &b)
{
    const QString &x = a->Title();
    const QString &y = b->Title();
    if (x.isNull() || y.isNull())
        return x.isNull() ? (y.isNull() ? 0 : -1) : 1;
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(x, y);
}

QString MainPage::GetSelectedFeedTitle() const
{
    if (FeedSourceCombo->currentIndex() < 0)
        return AllFeedsTitle;
    return FeedSourceCombo->currentText();
}

void MainPage::RefreshMyFeedsList()
{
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
    RebuildFeedCombo(GetSelectedFeedTitle());
    co_await LoadArticlesAsync();
}

void MainPage::RefreshButton_Click()
{
    Platform::FireAndForget(LoadArticlesAsync(), "RefreshButton_Click");
}

void MainPage::FeedSourceCombo_SelectionChanged()
{
    if (!initialized || suppressComboEvents)
        return;
    Platform::FireAndForget(LoadArticlesAsync(), "FeedSourceCombo_SelectionChanged");
}

void MainPage::RefreshTimer_Tick()
{
    if (currentView != 0 || VisibilityOf(ReaderOverlay) != Visibility::Collapsed)
        return;
    Platform::FireAndForget(LoadArticlesAsync(), "RefreshTimer_Tick");
}

// ---- The reader ----

void MainPage::ArticlesList_ItemClick(const QVariant &clickedItem)
{
    const auto article = clickedItem.value<Models::ArticlePtr>();
    if (!article)
        return;
    OpenReader(article);
}

void MainPage::OpenReader(Models::ArticlePtr article)
{
    currentArticle = article;
    ReaderTitle->setText(article->Title());
    ReaderWebView->NavigateToString(BuildReaderHtml(*article));
    SetVisibility(ReaderOverlay, Visibility::Visible);
    ui->ReaderBackButton->setFocus();
}

QString MainPage::BuildReaderHtml(const Models::Article &article)
{
    using Platform::Html::HtmlEncode;
    QString html = HeadLiteral;
    html += HtmlEncode(article.Title());
    html += QStringLiteral("</h1><div class='meta'>");
    html += HtmlEncode(article.FeedAndDate());
    html += QStringLiteral("</div>");
    if (!article.ContentHtml().isEmpty())
        html += article.ContentHtml();
    else
        html += QStringLiteral("<p>") + HtmlEncode(article.Summary()) + QStringLiteral("</p>");
    html += QStringLiteral("</div></body></html>");
    return html;
}

void MainPage::ReaderBack_Click()
{
    const bool wasOpen = VisibilityOf(ReaderOverlay) == Visibility::Visible;
    SetVisibility(ReaderOverlay, Visibility::Collapsed);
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
    const Models::ArticlePtr article = currentArticle;
    if (!article || article->Link().isEmpty())
        co_return;
    const QUrl uri = Platform::parseAbsoluteUri(article->Link());
    if (!uri.isValid())
        co_return;
    co_await Platform::Launcher::LaunchUriAsync(uri);
}

bool MainPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == SearchBox) {
            SearchBox_KeyDown(key);
        } else if (watched == AddUrlBox) {
            AddUrlBox_KeyDown(key);
        } else if (watched == ArticlesList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const QModelIndex current = ArticlesList->currentIndex();
            if (current.isValid()) {
                ArticlesList_ItemClick(current.data(ArticleListModel::ArticleRole));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Search and follow ----

QCoro::Task<> MainPage::SearchAsync()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString query = SearchBox->text();
    if (query.trimmed().isEmpty())
        co_return;
    SearchResultsList->SetItemsSource(std::nullopt);
    SetVisibility(SearchStatusText, Visibility::Collapsed);
    SearchRing->SetIsActive(true);
    // A disabled button loses focus to the next control in the chain: keep it in the box.
    if (SearchButton->hasFocus())
        SearchBox->setFocus(Qt::OtherFocusReason);
    SearchButton->setEnabled(false);
    try {
        const QList<Models::FeedSearchResultPtr> hits = co_await discovery->SearchFeedsAsync(query);
        if (!*alive)
            co_return;
        for (const Models::FeedSearchResultPtr &hit : hits)
            hit->SetIsSubscribed(store->ContainsFeedUrl(hit->Url()));
        QVariantList items;
        for (const Models::FeedSearchResultPtr &hit : hits)
            items.append(QVariant::fromValue(hit));
        SearchResultsList->SetItemsSource(items);
        if (hits.isEmpty()) {
            SearchStatusText->setText(QStringLiteral("No feeds found for \"") + query.trimmed()
                                      + QStringLiteral("\"."));
            SetVisibility(SearchStatusText, Visibility::Visible);
        }
    } catch (...) {
        if (!*alive)
            co_return;
        SearchStatusText->setText(QStringLiteral("Search failed. Check your connection and try again."));
        SetVisibility(SearchStatusText, Visibility::Visible);
    }
    SearchRing->SetIsActive(false);
    SearchButton->setEnabled(true);
}

void MainPage::SearchButton_Click()
{
    Platform::FireAndForget(SearchAsync(), "SearchButton_Click");
}

void MainPage::SearchBox_KeyDown(QKeyEvent *args)
{
    if (args->key() == Qt::Key_Return || args->key() == Qt::Key_Enter)
        Platform::FireAndForget(SearchAsync(), "SearchBox_KeyDown");
}

void MainPage::AddSearchResult_Click(QObject *sender)
{
    Platform::FireAndForget(AddSearchResult_ClickAsync(sender), "AddSearchResult_Click");
}

QCoro::Task<> MainPage::AddSearchResult_ClickAsync(QObject *sender)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto *button = qobject_cast<QAbstractButton *>(sender);
    if (!button)
        co_return;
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
        if (*alive)
            ShowFeedStatus(SaveFailedText, true);
        throw;
    }
    if (!*alive || !added)
        co_return;
    hit->SetIsSubscribed(true);
    OnFeedsChanged();
    ShowFeedStatus(QStringLiteral("Added \"") + hit->Title() + QStringLiteral("\"."), false);
}

void MainPage::ShowFeedStatus(const QString &text, bool isError)
{
    FeedStatusText->setText(text);
    const auto brush = std::make_shared<Platform::SolidColorBrush>(isError ? ErrorColor : SuccessColor);
    QPalette pal = FeedStatusText->palette();
    pal.setColor(QPalette::WindowText, toQColor(brush->color()));
    FeedStatusText->setPalette(pal);
    FeedStatusText->setProperty("Foreground", QVariant::fromValue(brush->color().argb()));
}

// ---- Add by address and remove ----

QCoro::Task<> MainPage::AddFromUrlAsync()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString text = AddUrlBox->text();
    if (text.trimmed().isEmpty())
        co_return;
    ShowFeedStatus(QStringLiteral("Resolving feed\u2026"), false);
    if (AddUrlButton->hasFocus())
        AddUrlBox->setFocus(Qt::OtherFocusReason);
    AddUrlButton->setEnabled(false);
    try {
        const Models::FeedSourcePtr feed = co_await discovery->ResolveFeedAsync(text);
        if (!*alive)
            co_return;
        if (!feed || feed->Url().isEmpty()) {
            ShowFeedStatus(QStringLiteral("No feed found at that address."), true);
        } else if (store->ContainsFeedUrl(feed->Url())) {
            ShowFeedStatus(QStringLiteral("You already follow that feed."), true);
        } else {
            const QString title = feed->Title();
            const bool added = co_await store->AddFeedAsync(feed->Title(), feed->Url(), feed->IconUrl());
            if (!*alive)
                co_return;
            if (added) {
                AddUrlBox->setText(QString());
                OnFeedsChanged();
                ShowFeedStatus(QStringLiteral("Added \"") + title + QStringLiteral("\"."), false);
            }
        }
    } catch (...) {
        if (!*alive)
            co_return;
        ShowFeedStatus(QStringLiteral("Could not add that feed."), true);
    }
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
    const std::shared_ptr<bool> alive = m_alive;
    auto *button = qobject_cast<QAbstractButton *>(sender);
    if (!button)
        co_return;
    const auto feed = button->property("Tag").value<Models::FeedSourcePtr>();
    if (!feed)
        co_return;
    QString selected = GetSelectedFeedTitle();
    const QPointer<QAbstractButton> clicked = button;
    try {
        co_await store->RemoveFeedAsync(feed->Url());
    } catch (...) {
        if (*alive)
            ShowFeedStatus(SaveFailedText, true);
        throw;
    }
    if (!*alive)
        co_return;
    // The rebuilt list drops the button that had focus; the next row's takes it.
    int focusedRow = -1;
    if (clicked && clicked->hasFocus())
        focusedRow = int(MyFeedsList->rows().indexOf(clicked->parentWidget()));
    RefreshMyFeedsList();
    if (focusedRow >= 0)
        focusFeedRow(focusedRow);
    if (selected == feed->Title())
        selected = AllFeedsTitle;
    RebuildFeedCombo(selected);
    co_await LoadArticlesAsync();
}

// ---- Rows of the two item lists ----

void MainPage::focusFeedRow(int row)
{
    const QList<QWidget *> &rows = MyFeedsList->rows();
    if (rows.isEmpty()) {
        FeedsMineTab->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *target = rows.at(qBound(0, row, int(rows.size()) - 1));
    if (auto *remove = target->findChild<QAbstractButton *>(QStringLiteral("removeFeedButton")))
        remove->setFocus(Qt::OtherFocusReason);
}

void MainPage::focusAfterFollow(QWidget *followed)
{
    // The next hit that can still be followed, else the search box.
    bool after = false;
    for (QWidget *row : SearchResultsList->rows()) {
        auto *follow = row->findChild<QAbstractButton *>(QStringLiteral("followButton"));
        if (!follow)
            continue;
        if (follow == followed) {
            after = true;
        } else if (after && follow->isEnabled()) {
            follow->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    SearchBox->setFocus(Qt::OtherFocusReason);
}

QWidget *MainPage::makeFeedRow(const QVariant &item, QWidget *parent)
{
    const auto feed = item.value<Models::FeedSourcePtr>();
    if (!feed)
        return nullptr;
    auto *row = new Card(parent);
    row->setObjectName(QStringLiteral("feedRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = makeRowLabel(feed->Title(), row, 15, QFont::DemiBold, QColor(0xee, 0xee, 0xee), false);
    auto *url = makeRowLabel(feed->Url(), row, 12, QFont::Normal, QColor(0x9a, 0x9a, 0xa0), false);
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    texts->addWidget(url);
    layout->addLayout(texts, 1);
    auto *remove = new Platform::Button(row);
    remove->setObjectName(QStringLiteral("removeFeedButton"));
    remove->setText(QStringLiteral("\u2715 Remove"));
    remove->setToolTip(tr("Stop following this feed"));
    remove->SetBackground(PlainButtonBrush);
    remove->setProperty("Tag", QVariant::fromValue(feed));
    connect(remove, &QAbstractButton::clicked, this, [this, remove] { RemoveFeed_Click(remove); });
    layout->addWidget(remove);
    return row;
}

QWidget *MainPage::makeSearchHitRow(const QVariant &item, QWidget *parent)
{
    const auto hit = item.value<Models::FeedSearchResultPtr>();
    if (!hit)
        return nullptr;
    auto *row = new Card(parent);
    row->setObjectName(QStringLiteral("hitRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 10, 10);
    layout->setSpacing(12);

    // The icon's place is kept whether the hit has an icon or not (and whether it
    // loads), so every hit's text starts in the same column.
    auto *iconSlot = new QWidget(row);
    iconSlot->setFixedSize(40, 40);
    auto *icon = new QLabel(iconSlot);
    icon->setFixedSize(40, 40);
    icon->setScaledContents(true);
    layout->addWidget(iconSlot, 0, Qt::AlignTop);
    SetVisibility(icon, hit->IconVisibility());
    if (hit->IconVisibility() == Visibility::Visible) {
        const QString iconUrl = hit->IconUrl();
        const auto showIcon = [this, icon, iconUrl] {
            const QPixmap pixmap = m_icons->get(iconUrl);
            if (!pixmap.isNull())
                icon->setPixmap(pixmap);
        };
        connect(m_icons.get(), &ThumbnailCache::imageReady, icon, [showIcon, iconUrl](const QString &url) {
            if (url == iconUrl)
                showIcon();
        });
        showIcon();
    }

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const auto addText = [row, texts](const QString &text, int px, QFont::Weight weight, QColor color, bool wrap) {
        if (!text.isEmpty())
            texts->addWidget(makeRowLabel(text, row, px, weight, color, wrap));
    };
    addText(hit->Title(), 15, QFont::DemiBold, QColor(0xee, 0xee, 0xee), true);
    addText(hit->Website(), 12, QFont::Normal, QColor(0x9a, 0x9a, 0xa0), false);
    addText(hit->Description(), 13, QFont::Normal, QColor(0xc8, 0xc8, 0xcc), true);
    addText(hit->SubscribersText(), 12, QFont::Normal, QColor(0x9a, 0x9a, 0xa0), false);
    layout->addLayout(texts, 1);

    auto *follow = new Platform::Button(row);
    follow->setObjectName(QStringLiteral("followButton"));
    follow->setMinimumSize(48, 48);
    follow->setProperty("Tag", QVariant::fromValue(hit));
    // The phone's symbol-font glyphs become a plus and a check mark.
    const auto showState = [this, follow, hit] {
        follow->setText(hit->IsSubscribed() ? QStringLiteral("\u2713") : QStringLiteral("+"));
        follow->setToolTip(hit->IsSubscribed() ? tr("Following") : tr("Follow"));
        follow->SetBackground(hit->AddButtonBackground());
        // Disabling the focused button would send focus down the chain, out of the results.
        if (!hit->AddButtonEnabled() && follow->hasFocus())
            focusAfterFollow(follow);
        follow->setEnabled(hit->AddButtonEnabled());
    };
    showState();
    QFont glyph = follow->font();
    glyph.setPixelSize(20);
    follow->setFont(glyph);
    connect(hit.get(), &Models::FeedSearchResult::PropertyChanged, follow, [showState](const QString &) {
        showState();
    });
    connect(follow, &QAbstractButton::clicked, this, [this, follow] { AddSearchResult_Click(follow); });
    layout->addWidget(follow, 0, Qt::AlignVCenter);
    return row;
}

} // namespace Tolvane
