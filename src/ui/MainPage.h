#pragma once

#include "discovery/FeedDiscoveryService.h"
#include "feeds/FeedService.h"
#include "models/Article.h"
#include "models/FeedSearchResult.h"
#include "models/FeedSource.h"
#include "platform/Color.h"
#include "platform/Network.h"
#include "store/DataService.h"
#include "ui/Lifetime.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QStringListModel;
class QKeyEvent;

namespace Ui { class MainPage; }

namespace Tolvane::Platform {
class BackRequestedEventArgs;
class Button;
class ItemsControl;
class ProgressRing;
class ToggleSwitch;
class WebView;
} // namespace Tolvane::Platform

namespace Tolvane {

class ArticleListModel;
class ThumbnailCache;

// The application's only page: the articles, feeds and settings views, the
// reader over them, the feed chooser, the refresh timer and the back request.
// Its element fields are those of the page markup (MainPage.ui), named as there.
class MainPage : public QWidget {
    Q_OBJECT
public:
    // Serves calls with no argument or with only a parent. The search address has no default in
    // the other overload, so the two cannot be ambiguous.
    explicit MainPage(QWidget *parent = nullptr);
    // The feed search goes to searchBaseAddress (tests point it at a loopback server).
    explicit MainPage(QString searchBaseAddress, QWidget *parent = nullptr);
    // Must be defined where Ui::MainPage and ThumbnailCache are complete types: both are only
    // declared in this header, and unique_ptr cannot delete an incomplete type.
    ~MainPage() override;

    // An inline static is one object for the whole program, built at run time before main. Static
    // initialisers in other files must not count on it being ready. The const fixes the pointer,
    // not the brush it points to.
    static inline const Platform::SolidColorBrushPtr NavInactiveBrush =
        std::make_shared<Platform::SolidColorBrush>(Platform::ColorHelper::FromArgb(255, 17, 17, 17));
    static inline const Platform::SolidColorBrushPtr TabInactiveBrush =
        std::make_shared<Platform::SolidColorBrush>(Platform::ColorHelper::FromArgb(255, 51, 51, 51));
    // Buttons that are neither navigation nor tabs.
    static inline const Platform::SolidColorBrushPtr PlainButtonBrush =
        std::make_shared<Platform::SolidColorBrush>(Platform::ColorHelper::FromArgb(255, 44, 44, 48));
    // Alpha comes first, so 255 is opaque and 0, 120, 215 gives #0078D7. FromArgb has to stay
    // constexpr for these three colours to compile.
    static constexpr Platform::Color DefaultAccentColor = Platform::ColorHelper::FromArgb(255, 0, 120, 215);
    static constexpr Platform::Color SuccessColor = Platform::ColorHelper::FromArgb(255, 76, 217, 100);
    static constexpr Platform::Color ErrorColor = Platform::ColorHelper::FromArgb(255, 255, 107, 107);

    static inline const QString VersionBanner = QStringLiteral("Tolvane 2.0 \u2014 build 22. Jun 2026");
    static inline const QString AllFeedsTitle = QStringLiteral("All");
    static inline const QString BlankPage = QStringLiteral("<html><body style='background:#000'></body></html>");
    static inline const QString SaveFailedText = QStringLiteral("Could not save your feeds.");
    static inline const QString ReadFailedText = QStringLiteral("Could not read your feeds.");
    // The item data role that holds a choice's "Tag".
    static constexpr int TagRole = Qt::UserRole;

    // Views and navigation.
    void ShowMainView(int view);
    void ShowFeedsTab(int tab);
    static Platform::BrushPtr GetAccentBrush();
    // These handlers are ordinary member functions, not declared under a slots section, so connect
    // them by function pointer or lambda; the string-based SLOT() form would not find them.
    void NavFeed_Click();
    void NavFeeds_Click();
    void NavSettings_Click();
    void FeedsMineTab_Click();
    void FeedsDiscoverTab_Click();
    void FeedsManualTab_Click();

    // Initialisation and the settings controls.
    void MainPage_Loaded();
    QCoro::Task<> InitializeAsync();
    void LoadAccentSetting();
    void ApplyAccentColor(bool useSystem);
    void LoadRefreshIntervalSetting();
    void ApplyRefreshInterval(qint32 minutes);
    void LoadLiveTileSetting();
    void AccentColorToggle_Toggled();
    void RefreshIntervalCombo_SelectionChanged();
    void LiveTileToggle_Toggled();

    // The article list and the feed chooser.
    QCoro::Task<> LoadArticlesAsync();
    void RebuildFeedCombo(const QString &selectedTitle);
    // The result is an int, and a nonzero value of either sign converts to true. A sort predicate
    // therefore has to compare it with zero instead of returning it directly.
    static int CompareFeedTitles(const Models::FeedSourcePtr &a, const Models::FeedSourcePtr &b);
    QString GetSelectedFeedTitle() const;
    void RefreshMyFeedsList();
    void OnFeedsChanged();
    void RefreshButton_Click();
    void FeedSourceCombo_SelectionChanged();
    void RefreshTimer_Tick();

    // The reader.
    void ArticlesList_ItemClick(const QVariant &clickedItem);
    void OpenReader(Models::ArticlePtr article);
    static QString BuildReaderHtml(const Models::Article &article);
    void ReaderBack_Click();
    // The arguments come by non-const reference, so whatever the handler writes into them is
    // visible to the caller once it returns. Do not keep the reference for later work.
    void OnBackRequested(QObject *sender, Platform::BackRequestedEventArgs &args);
    void OpenInBrowser_Click();

    // Search, follow, add by address, remove.
    QCoro::Task<> SearchAsync();
    void SearchButton_Click();
    void SearchBox_KeyDown(QKeyEvent *args);
    void AddSearchResult_Click(QObject *sender);
    void ShowFeedStatus(const QString &text, bool isError);
    QCoro::Task<> AddFromUrlAsync();
    void AddUrlBox_KeyDown(QKeyEvent *args);
    void AddUrlButton_Click();
    void RemoveFeed_Click(QObject *sender);

    // The page's state.
    std::unique_ptr<Services::DataService> store;
    std::unique_ptr<Services::FeedService> feedService;
    std::unique_ptr<Services::FeedDiscoveryService> discovery;
    QStringListModel *comboItems = nullptr;
    // A QStringListModel carries text only, so the feed sources themselves need a list of their
    // own.
    QList<Models::FeedSourcePtr> comboOptions;
    ArticleListModel *articles = nullptr;
    // QTimer counts milliseconds while ApplyRefreshInterval takes minutes: 30 minutes are 1800000
    // ms. Above 35791 minutes the product no longer fits in a 32-bit int.
    QTimer timer;
    bool initialized = false;
    // QComboBox emits currentIndexChanged for changes made by code as well as by the user, so a
    // handler cannot tell them apart from the signal alone.
    bool suppressComboEvents = false;
    Models::ArticlePtr currentArticle;
    qint32 currentView = 0;

    // The named elements of the markup.
    QWidget *PageRoot = nullptr;
    // These element pointers stay null until they are assigned, and destroying the page's members
    // deletes none of the widgets behind them.
    QWidget *ArticlesView = nullptr;
    QWidget *FeedsView = nullptr;
    QScrollArea *SettingsView = nullptr;
    QWidget *ReaderOverlay = nullptr;
    Platform::WebView *ReaderWebView = nullptr;
    QLabel *ReaderTitle = nullptr;
    Platform::Button *NavFeed = nullptr;
    Platform::Button *NavFeeds = nullptr;
    Platform::Button *NavSettings = nullptr;
    Platform::ToggleSwitch *AccentColorToggle = nullptr;
    QComboBox *RefreshIntervalCombo = nullptr;
    Platform::ToggleSwitch *LiveTileToggle = nullptr;
    QLabel *VersionText = nullptr;
    QWidget *MyFeedsPanel = nullptr;
    QWidget *DiscoverPanel = nullptr;
    QWidget *ManualPanel = nullptr;
    QLabel *FeedStatusText = nullptr;
    QLineEdit *AddUrlBox = nullptr;
    Platform::Button *AddUrlButton = nullptr;
    Platform::ProgressRing *SearchRing = nullptr;
    QLabel *SearchStatusText = nullptr;
    Platform::ItemsControl *SearchResultsList = nullptr;
    QLineEdit *SearchBox = nullptr;
    Platform::Button *SearchButton = nullptr;
    Platform::ItemsControl *MyFeedsList = nullptr;
    Platform::Button *FeedsMineTab = nullptr;
    Platform::Button *FeedsDiscoverTab = nullptr;
    Platform::Button *FeedsManualTab = nullptr;
    Platform::ProgressRing *LoadingRing = nullptr;
    QLabel *StatusText = nullptr;
    QListView *ArticlesList = nullptr;
    QComboBox *FeedSourceCombo = nullptr;
    Platform::Button *RefreshButton = nullptr;
    bool contentLoaded = false;

    // The reader's back and open-in-browser buttons (no fields of their own in
    // the markup's table; reachable for tests).
    Platform::Button *readerBackButton() const;
    Platform::Button *openInBrowserButton() const;
    // The page keeps ownership: the pointer is null until the cache is created and dangles once
    // the page is gone.
    ThumbnailCache *thumbnails() const { return m_thumbnails.get(); }

protected:
    // Qt can call this more than once for the same widget, for example after it was hidden, so
    // work meant to run once needs its own guard.
    void showEvent(QShowEvent *event) override;
    // Runs only for objects on which this page was installed as a filter. Returning true stops the
    // event there; false lets it go on to the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitializeComponent();
    void Connect();
    // A failed search request shows in the error colour, every other outcome in
    // the label's own.
    void showSearchStatusAsError(bool isError);

    QCoro::Task<> MainPage_LoadedAsync();
    QCoro::Task<> RefreshIntervalCombo_SelectionChangedAsync();
    QCoro::Task<> LiveTileToggle_ToggledAsync();
    QCoro::Task<> OnFeedsChangedAsync();
    QCoro::Task<> LoadAnotherListAsync();
    QCoro::Task<> OpenInBrowser_ClickAsync();
    QCoro::Task<> AddSearchResult_ClickAsync(QObject *sender);
    QCoro::Task<> RemoveFeed_ClickAsync(QObject *sender);

    std::unique_ptr<::Ui::MainPage> ui;
    // The one network manager of the page's pictures; the caches go first.
    std::unique_ptr<Platform::NetworkAccess> m_pictureNetwork;
    std::unique_ptr<ThumbnailCache> m_thumbnails;
    std::unique_ptr<ThumbnailCache> m_icons;
    bool m_loadedRaised = false;
    QColor m_searchStatusColor;
    // Last, so it ends before the rest goes: work that resumes later touches nothing.
    Lifetime m_lifetime;
};

} // namespace Tolvane

// Lets QVariant carry these pointers. The macro belongs at global scope, before the first use of
// the type in a QVariant. Reading a variant that holds some other type yields a
// default-constructed pointer.
Q_DECLARE_METATYPE(Tolvane::Models::FeedSourcePtr)
Q_DECLARE_METATYPE(Tolvane::Models::FeedSearchResultPtr)
