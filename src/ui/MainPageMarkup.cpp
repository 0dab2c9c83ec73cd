/*
 * Builds the page's widgets from the markup and ties them to MainPage. InitializeComponent creates
 * the elements first, then the network manager and the two picture caches, then wires fields,
 * signals and row templates in Connect, and finally applies colours and fonts through the Look
 * functions. Rows are made later, when a list calls its template: makeFeedRow or makeSearchHitRow
 * stores its model object in the button's "Tag" property, and a click hands that button to a page
 * handler. The object names "followButton" and "removeFeedButton" are shared state too, since the
 * focus helpers find the buttons by them. Key presses in the two text boxes and the article list
 * arrive through eventFilter.
 */
#include "ui/MainPageMarkup.h"

#include "platform/Network.h"
#include "platform/Resources.h"
#include "platform/ui/Button.h"
#include "platform/ui/ItemsControl.h"
#include "platform/ui/ToggleSwitch.h"
#include "platform/ui/Visibility.h"
#include "ui/ArticleDelegate.h"
#include "ui/ArticleListModel.h"
#include "ui/Card.h"
#include "ui/ElidedLabel.h"
#include "ui/MainPage.h"
#include "ui/ThumbnailCache.h"

#include "ui_MainPage.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace Tolvane::Look {

namespace {

// The weight is written on every call, so leaving the argument out sets a bold widget back to
// Normal. The rest of the font, such as its family, is kept from the widget's current one.
void setPixelSize(QWidget *w, int px, QFont::Weight weight = QFont::Normal)
{
    QFont font = w->font();
    font.setPixelSize(px);
    font.setWeight(weight);
    w->setFont(font);
}

// The call without a colour group sets the role for the active, inactive and disabled groups at
// once, so a label coloured here keeps the colour when it is disabled.
void setTextColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

const QColor PrimaryText(0xee, 0xee, 0xee);
const QColor SecondaryText(0x9a, 0x9a, 0xa0);

// The caller chooses between wrapping and eliding. Both kinds are owned by the given parent and
// get their font and colour here.
QLabel *makeRowLabel(const QString &text, QWidget *parent, int px, QFont::Weight weight, const QColor &color,
                     bool wrap)
{
    // Row texts never widen their row past the window: one-line texts elide, and
    // a wrapped text's longest word (a long address, say) is cut at the edge.
    QLabel *label = wrap ? new QLabel(text, parent) : new ElidedLabel(text, parent);
    // Titles and descriptions come from feeds and search results. With QLabel's default automatic
    // format, a text that looks like HTML would be rendered as rich text instead of being shown as
    // written.
    label->setTextFormat(Qt::PlainText);
    if (wrap) {
        label->setWordWrap(true);
        // An explicit minimum replaces the label's own minimum size hint, which for a wrapped text
        // is about as wide as its longest word.
        label->setMinimumWidth(1);
    }
    // The font and colour go on the label itself, so they win over what it would inherit from the
    // row and the page.
    setPixelSize(label, px, weight);
    setTextColor(label, color);
    return label;
}

// Measures size hints, which depend on the fonts, so it has to run after applyLook has set the
// font sizes.
void keepHeaderHeight(::Ui::MainPage &ui)
{
    // The chooser and Refresh show in the articles view only: the bar keeps the
    // height it has with them, so the views below do not jump when they go.
    const QMargins margins = ui.headerLayout->contentsMargins();
    // Takes the larger of hint and minimum for each element, then the largest of the three. With
    // heights of 27, 36 and 40 and margins of 8 above and below, the bar gets a minimum of 40 + 16
    // = 56.
    int tallest = 0;
    for (QWidget *w : {static_cast<QWidget *>(ui.appTitle), static_cast<QWidget *>(ui.FeedSourceCombo),
                       static_cast<QWidget *>(ui.RefreshButton)})
        tallest = qMax(tallest, qMax(w->sizeHint().height(), w->minimumHeight()));
    ui.headerBar->setMinimumHeight(tallest + margins.top() + margins.bottom());
}

// The next hit after `followed` that can still be followed, else `afterLast`.
void focusAfterFollow(const Platform::ItemsControl &hits, QWidget *followed, QWidget *afterLast)
{
    // Turns true once the walk has passed the followed button, so earlier rows are never chosen
    // and the search does not wrap round. With hits A, B and C, where B was just followed and C is
    // already disabled, focus goes to afterLast even if A could still be followed.
    bool after = false;
    for (QWidget *row : hits.rows()) {
        auto *follow = row->findChild<QAbstractButton *>(QStringLiteral("followButton"));
        // A row without such a button is stepped over.
        if (!follow)
            continue;
        if (follow == followed) {
            after = true;
        } else if (after && follow->isEnabled()) {
            follow->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Reached when no later button is enabled, and also when the followed button is not among the
    // rows.
    if (afterLast)
        afterLast->setFocus(Qt::OtherFocusReason);
}

} // namespace

// Goes through fromRgba because the QColor constructor that takes a QRgb ignores the alpha part.
QColor toQColor(Platform::Color c)
{
    return QColor::fromRgba(c.argb());
}

// Order matters here: the page's palette and base font come first, and the bars, boxes and popups
// then start from them. It needs the elements that setupUi created.
void applyLook(MainPage &page, ::Ui::MainPage &ui, ThumbnailCache &thumbnails)
{
    // Dark and calm, through the palette alone, so every control (whatever the
    // desktop's style) inherits it.
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, QColor(0x0b, 0x0b, 0x0c));
    pal.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1f));
    pal.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x28));
    pal.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x30));
    pal.setColor(QPalette::Light, QColor(0x44, 0x44, 0x4a));
    pal.setColor(QPalette::Midlight, QColor(0x36, 0x36, 0x3b));
    pal.setColor(QPalette::Mid, QColor(0x70, 0x70, 0x76));
    pal.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    pal.setColor(QPalette::Shadow, QColor(0, 0, 0));
    pal.setColor(QPalette::Text, PrimaryText);
    pal.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    pal.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    pal.setColor(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x94));
    pal.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x2c, 0x30));
    pal.setColor(QPalette::ToolTipText, PrimaryText);
    // This must follow the calls above, because setColor without a group also writes the disabled
    // group and would overwrite these greys.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, QColor(0x7a, 0x7a, 0x80));
    // Only a starting value: the default accent is used here whatever the accent setting says.
    pal.setColor(QPalette::Highlight, toQColor(MainPage::DefaultAccentColor));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    page.setPalette(pal);
    page.setAutoFillBackground(true);

    // Children that set no font of their own inherit these 14 pixels; the calls below are the
    // exceptions.
    setPixelSize(&page, 14);
    setPixelSize(ui.appTitle, 20, QFont::DemiBold);
    setPixelSize(ui.settingsHeading, 22, QFont::DemiBold);
    setPixelSize(ui.ReaderTitle, 16, QFont::DemiBold);
    setPixelSize(ui.StatusText, 15);
    setPixelSize(ui.SearchStatusText, 15);
    for (QLabel *title : {ui.accentSettingTitle, ui.intervalSettingTitle, ui.tileSettingTitle})
        setPixelSize(title, 15);
    for (QLabel *hint : {ui.accentSettingHint, ui.intervalSettingHint, ui.tileSettingHint, ui.myFeedsHint,
                         ui.manualHint, ui.VersionText}) {
        setPixelSize(hint, 13);
        setTextColor(hint, SecondaryText);
    }
    for (QLineEdit *box : {ui.SearchBox, ui.AddUrlBox}) {
        box->setMinimumHeight(40);
        box->setTextMargins(6, 0, 6, 0);
        // A shade lighter than the cards, so the field reads as a field.
        QPalette p = box->palette();
        p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2f));
        box->setPalette(p);
    }
    ui.StatusText->setContentsMargins(24, 32, 24, 24);
    ui.SearchStatusText->setContentsMargins(4, 8, 4, 8);
    // A child widget does not paint its Window colour by itself, so the bars need the automatic
    // fill for their own shade to show.
    for (QWidget *bar : {ui.headerBar, ui.readerBar}) {
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, QColor(0x15, 0x15, 0x17));
        bar->setPalette(p);
        bar->setAutoFillBackground(true);
    }
    // Without a filled background the view lying under the reader would show through it.
    ui.ReaderOverlay->setAutoFillBackground(true);
    keepHeaderHeight(ui);
    // Reads the palette back from the page, so it has to come after setPalette above.
    applyPopupLook(page.palette(), {ui.FeedSourceCombo, ui.RefreshIntervalCombo});
    // QScrollArea::setWidget switches the content widget's automatic fill on. Both layers are
    // switched off so that the page's own background shows behind the content.
    for (QScrollArea *area : {ui.SettingsView, ui.myFeedsScroll, ui.searchScroll}) {
        area->viewport()->setAutoFillBackground(false);
        area->widget()->setAutoFillBackground(false);
    }

    // The markup's look before the first switch: the articles view and the first tab selected.
    const Platform::BrushPtr accent = Platform::applicationResources().HasKey(QStringLiteral("AppAccentBrush"))
                                          ? Platform::applicationResources().Lookup(QStringLiteral("AppAccentBrush"))
                                          : Platform::BrushPtr(MainPage::NavInactiveBrush);
    // Every button first gets the inactive brush and the selected one is then overwritten. If the
    // resources hold no AppAccentBrush, the accent is NavInactiveBrush itself and the three
    // navigation buttons look alike.
    for (Platform::Button *nav : {ui.NavFeed, ui.NavFeeds, ui.NavSettings}) {
        nav->setMinimumSize(120, 48);
        nav->SetBackground(MainPage::NavInactiveBrush);
    }
    ui.NavFeed->SetBackground(accent);
    for (Platform::Button *tab : {ui.FeedsMineTab, ui.FeedsDiscoverTab, ui.FeedsManualTab})
        tab->SetBackground(MainPage::TabInactiveBrush);
    ui.FeedsMineTab->SetBackground(accent);
    for (Platform::Button *button : {ui.RefreshButton, ui.SearchButton, ui.AddUrlButton, ui.ReaderBackButton,
                                     ui.OpenInBrowserButton})
        button->SetBackground(MainPage::PlainButtonBrush);

    // The article list's item template.
    QListView *list = ui.ArticlesList;
    // setItemDelegate does not take ownership, so the list is also made the delegate's parent and
    // deletes it.
    list->setItemDelegate(new ArticleDelegate(&thumbnails, list));
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // Any finished thumbnail repaints the whole visible list, whichever row it belongs to. The
    // empty qOverload picks the update() without arguments, and the signal's own argument is
    // dropped.
    QObject::connect(&thumbnails, &ThumbnailCache::imageReady, list->viewport(), qOverload<>(&QWidget::update));
}

// The palette is copied at the time of the call, so a later change to the page's palette reaches
// the popups only through another call.
void applyPopupLook(const QPalette &palette, std::initializer_list<QComboBox *> combos)
{
    // A combo box's list takes the application's palette, not the page's: give it
    // the page's colours (accent included).
    for (QComboBox *combo : combos) {
        // view() is the list inside the popup and window() is the top-level widget around it. Both
        // are coloured, so the frame matches the rows.
        QAbstractItemView *list = combo->view();
        list->window()->setPalette(palette);
        list->setPalette(palette);
    }
}

// The returned row is a child of parent, and its labels and button are children of the row, so
// deleting the row removes everything made here.
QWidget *makeFeedRow(const Models::FeedSourcePtr &feed, QWidget *parent, const ButtonHandler &onRemove)
{
    auto *row = new Card(parent);
    row->setObjectName(QStringLiteral("feedRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = makeRowLabel(feed->Title(), row, 15, QFont::DemiBold, PrimaryText, false);
    auto *url = makeRowLabel(feed->Url(), row, 12, QFont::Normal, SecondaryText, false);
    // Lets the user select the address with the mouse in order to copy it.
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    texts->addWidget(url);
    // The stretch of 1 gives all spare width to the texts, while the button keeps its natural
    // size.
    layout->addLayout(texts, 1);
    auto *remove = new Platform::Button(row);
    remove->setObjectName(QStringLiteral("removeFeedButton"));
    remove->setText(QStringLiteral("\u2715 Remove"));
    remove->setToolTip(QObject::tr("Stop following this feed"));
    remove->SetBackground(MainPage::PlainButtonBrush);
    // Storing the pointer in a QVariant relies on the Q_DECLARE_METATYPE lines at the end of
    // MainPage.h.
    remove->setProperty("Tag", QVariant::fromValue(feed));
    // The handler is copied into the lambda, so the caller's function object need not outlive this
    // call. With the row as context, the connection ends when the row is destroyed.
    QObject::connect(remove, &QAbstractButton::clicked, row, [onRemove, remove] { onRemove(remove); });
    layout->addWidget(remove);
    return row;
}

QWidget *makeSearchHitRow(const Models::FeedSearchResultPtr &hit, QWidget *parent, ThumbnailCache &icons,
                          QWidget *afterLast, const ButtonHandler &onFollow)
{
    auto *row = new Card(parent);
    row->setObjectName(QStringLiteral("hitRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 10, 10);
    layout->setSpacing(12);

    // The icon's place is kept whether the hit has an icon or not (and whether it
    // loads), so every hit's text starts in the same column.
    auto *iconSlot = new QWidget(row);
    // The label sits inside a fixed 40 by 40 slot because a hidden widget gives up its place in a
    // layout; hiding only the inner label leaves the slot in the row.
    iconSlot->setFixedSize(40, 40);
    auto *icon = new QLabel(iconSlot);
    icon->setFixedSize(40, 40);
    // The cache is set up for device pixels, 60 by 60 at a ratio of 1.5, so the label scales the
    // picture into its 40 by 40 area.
    icon->setScaledContents(true);
    layout->addWidget(iconSlot, 0, Qt::AlignTop);
    Platform::SetVisibility(icon, hit->IconVisibility());
    if (hit->IconVisibility() == Platform::Visibility::Visible) {
        const QString iconUrl = hit->IconUrl();
        // Captures the cache by reference but the label pointer and address by value, because it
        // runs again after this function has returned. A null pixmap leaves the label empty.
        const auto showIcon = [&icons, icon, iconUrl] {
            const QPixmap pixmap = icons.get(iconUrl);
            if (!pixmap.isNull())
                icon->setPixmap(pixmap);
        };
        // The cache announces every image it has ready, so each row compares the address and
        // reacts to its own alone. Using the icon as context drops the connection together with
        // the row.
        QObject::connect(&icons, &ThumbnailCache::imageReady, icon, [showIcon, iconUrl](const QString &url) {
            if (url == iconUrl)
                showIcon();
        });
        // Called after connecting, so an image that becomes ready during or after this request is
        // not missed.
        showIcon();
    }

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // An empty text gets no label at all, so a hit without a description shows no gap between its
    // other lines.
    const auto addText = [row, texts](const QString &text, int px, QFont::Weight weight, QColor color, bool wrap) {
        if (!text.isEmpty())
            texts->addWidget(makeRowLabel(text, row, px, weight, color, wrap));
    };
    addText(hit->Title(), 15, QFont::DemiBold, PrimaryText, true);
    addText(hit->Website(), 12, QFont::Normal, SecondaryText, false);
    addText(hit->Description(), 13, QFont::Normal, QColor(0xc8, 0xc8, 0xcc), true);
    addText(hit->SubscribersText(), 12, QFont::Normal, SecondaryText, false);
    layout->addLayout(texts, 1);

    auto *follow = new Platform::Button(row);
    follow->setObjectName(QStringLiteral("followButton"));
    follow->setMinimumSize(48, 48);
    follow->setProperty("Tag", QVariant::fromValue(hit));
    // Null when the parent is not an ItemsControl; the focus move in showState is then skipped.
    const auto *list = qobject_cast<Platform::ItemsControl *>(parent);
    // Guarded because the lambda may run much later: if the widget has been destroyed by then, the
    // pointer reads as null and focusAfterFollow does nothing with it.
    const QPointer<QWidget> fallback = afterLast;
    // A plus to follow, a check mark once followed.
    const auto showState = [follow, hit, list, fallback] {
        // Text, tooltip, brush and enabled state are all read afresh from the hit on each call, so
        // the button cannot drift from the model.
        follow->setText(hit->IsSubscribed() ? QStringLiteral("\u2713") : QStringLiteral("+"));
        follow->setToolTip(hit->IsSubscribed() ? QObject::tr("Following") : QObject::tr("Follow"));
        follow->SetBackground(hit->AddButtonBackground());
        // Disabling the focused button would send focus down the chain, out of the results.
        if (!hit->AddButtonEnabled() && follow->hasFocus() && list)
            focusAfterFollow(*list, follow, fallback);
        // Has to stay after the focus move above, since hasFocus() would no longer be true once
        // the button is disabled.
        follow->setEnabled(hit->AddButtonEnabled());
    };
    showState();
    QFont glyph = follow->font();
    glyph.setPixelSize(20);
    follow->setFont(glyph);
    // The property name is ignored and any change refreshes the whole button. This is how the plus
    // becomes a check mark without the row being rebuilt.
    QObject::connect(hit.get(), &Models::FeedSearchResult::PropertyChanged, follow,
                     [showState](const QString &) { showState(); });
    QObject::connect(follow, &QAbstractButton::clicked, row, [onFollow, follow] { onFollow(follow); });
    layout->addWidget(follow, 0, Qt::AlignVCenter);
    return row;
}

// Takes the row number rather than a widget, so it can be used after a removal has rebuilt the
// list.
void focusFeedRow(const Platform::ItemsControl &list, int row, QWidget *whenEmpty)
{
    const QList<QWidget *> &rows = list.rows();
    // Handled first because the clamp below needs at least one row: with none, its upper bound
    // would be -1.
    if (rows.isEmpty()) {
        if (whenEmpty)
            whenEmpty->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Clamps to the existing rows. With three rows, 3 becomes 2, the last one, and -1 becomes 0.
    QWidget *target = rows.at(qBound(0, row, int(rows.size()) - 1));
    if (auto *remove = target->findChild<QAbstractButton *>(QStringLiteral("removeFeedButton")))
        remove->setFocus(Qt::OtherFocusReason);
}

} // namespace Tolvane::Look

namespace Tolvane {

// ---- The markup's elements: the page's fields, and the events they raise ----

void MainPage::InitializeComponent()
{
    // A second call would create a second set of elements and connect the handlers again, so it
    // returns at once.
    if (contentLoaded)
        return;
    contentLoaded = true;
    ui = std::make_unique<::Ui::MainPage>();
    ui->setupUi(this);
    // Thumbnails are shown at device pixels, so fetch them at that size.
    const qreal dpr = qMax<qreal>(1.0, devicePixelRatioF());
    // Created before both caches because each is constructed with a reference to it.
    m_pictureNetwork = std::make_unique<Platform::NetworkAccess>();
    m_thumbnails = std::make_unique<ThumbnailCache>(
        *m_pictureNetwork, QSize(ArticleDelegate::Thumb, ArticleDelegate::Thumb) * dpr);
    // At a device pixel ratio of 1.5 this asks for icons of 60 by 60 pixels.
    m_icons = std::make_unique<ThumbnailCache>(*m_pictureNetwork, QSize(40, 40) * dpr);
    // Comes after the caches exist, because the search result template set in there dereferences
    // m_icons whenever it builds a row.
    Connect();
    Look::applyLook(*this, *ui, *m_thumbnails);
}

// Each field is filled before it is used as a signal's sender. The fields only point at the
// elements; the page owns those as their parent.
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
        // Stops at the shorter of the two lists: with four choices and three tags, the fourth
        // choice has no tag.
        for (int i = 0; i < RefreshIntervalCombo->count() && i < tags.size(); ++i)
            RefreshIntervalCombo->setItemData(i, tags.at(i), TagRole);
        // Clears the selection before the signal is connected, so this change calls no handler.
        // Selecting even the first choice afterwards then counts as a change.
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
    // The lambda reads SearchBox through this when a row is built, which is why the template can
    // be set before that field is assigned further down. An item that holds no hit yields no row.
    SearchResultsList->SetItemTemplate([this](const QVariant &item, QWidget *parent) -> QWidget * {
        const auto hit = item.value<Models::FeedSearchResultPtr>();
        if (!hit)
            return nullptr;
        return Look::makeSearchHitRow(hit, parent, *m_icons, SearchBox,
                                      [this](QAbstractButton *follow) { AddSearchResult_Click(follow); });
    });
    SearchBox = ui->SearchBox;
    SearchBox->installEventFilter(this);
    SearchButton = ui->SearchButton;
    connect(SearchButton, &QAbstractButton::clicked, this, &MainPage::SearchButton_Click);
    MyFeedsList = ui->MyFeedsList;
    MyFeedsList->SetItemTemplate([this](const QVariant &item, QWidget *parent) -> QWidget * {
        const auto feed = item.value<Models::FeedSourcePtr>();
        if (!feed)
            return nullptr;
        return Look::makeFeedRow(feed, parent, [this](QAbstractButton *remove) { RemoveFeed_Click(remove); });
    });
    FeedsMineTab = ui->FeedsMineTab;
    connect(FeedsMineTab, &QAbstractButton::clicked, this, &MainPage::FeedsMineTab_Click);
    FeedsDiscoverTab = ui->FeedsDiscoverTab;
    connect(FeedsDiscoverTab, &QAbstractButton::clicked, this, &MainPage::FeedsDiscoverTab_Click);
    FeedsManualTab = ui->FeedsManualTab;
    connect(FeedsManualTab, &QAbstractButton::clicked, this, &MainPage::FeedsManualTab_Click);
    LoadingRing = ui->LoadingRing;
    StatusText = ui->StatusText;
    ArticlesList = ui->ArticlesList;
    // The model hands out the article itself under ArticleRole, so the handler needs no row
    // number. Enter in eventFilter takes the same path.
    connect(ArticlesList, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        ArticlesList_ItemClick(index.data(ArticleListModel::ArticleRole));
    });
    ArticlesList->installEventFilter(this);
    FeedSourceCombo = ui->FeedSourceCombo;
    // currentIndexChanged is raised for changes made by code as well as by the user, so rebuilding
    // the chooser can also call this handler.
    connect(FeedSourceCombo, &QComboBox::currentIndexChanged, this, &MainPage::FeedSourceCombo_SelectionChanged);
    RefreshButton = ui->RefreshButton;
    connect(RefreshButton, &QAbstractButton::clicked, this, &MainPage::RefreshButton_Click);

    // F5 and Ctrl+R do what the refresh button does, where it can be seen.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on the page or any widget inside it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // View 0 is the articles view. The second test is needed because opening the reader
            // covers that view, and currentView alone does not tell whether the reader is open.
            if (currentView == 0 && Platform::VisibilityOf(ReaderOverlay) == Platform::Visibility::Collapsed)
                RefreshButton_Click();
        });
    }
}

// Sees events of the widgets that Connect installed it on, before those widgets handle them.
bool MainPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == SearchBox) {
            // The handler is only told of the key. The event still falls through to the end, so
            // the box receives it and typing goes on as normal.
            SearchBox_KeyDown(key);
        } else if (watched == AddUrlBox) {
            AddUrlBox_KeyDown(key);
        } else if (watched == ArticlesList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const QModelIndex current = ArticlesList->currentIndex();
            if (current.isValid()) {
                ArticlesList_ItemClick(current.data(ArticleListModel::ArticleRole));
                // Consumes the key so the list does not act on it as well. With no current row the
                // key is passed on instead.
                return true;
            }
        }
    }
    // The base implementation returns false, which lets the watched widget process the event.
    return QWidget::eventFilter(watched, event);
}

} // namespace Tolvane
