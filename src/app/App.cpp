/*
 * Connects the platform's lifecycle callbacks to the main page and the live tile. The constructor
 * installs default hooks for making the page and for the tile work, and the setters can swap them.
 * A foreground launch reuses or creates the root frame and navigates by type name, which a lazily
 * built type table turns into a widget through the page hook. A background activation touches no
 * frame: it awaits the tile refresh while holding a deferral.
 */
#include "app/App.h"

#include "platform/Async.h"
#include "platform/Color.h"
#include "platform/Error.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Window.h"
#include "tile/TileService.h"
#include "ui/MainPage.h"

namespace Tolvane {

using Services::TileService;

App::App()
    : m_mainPageActivator([]() -> QWidget * { return new MainPage; }),
      m_configureLiveTileTask(&TileService::ConfigureLiveTileTask),
      m_refreshLiveTile(&TileService::RefreshLiveTileAsync)
{
    InitializeComponent();
    Suspending.add([this](QObject *sender, const Platform::SuspendingEventArgs &e) { OnSuspending(sender, e); });
}

App::~App() = default;

void App::InitializeComponent()
{
    if (m_contentLoaded)
        return;
    m_contentLoaded = true;
    // The application's resources: the accent brush that the page recolours in
    // place, starting with the default accent.
    Resources().Insert(QStringLiteral("AppAccentBrush"), std::make_shared<Platform::SolidColorBrush>(
                                                             Platform::ColorHelper::FromArgb(0xFF, 0x00, 0x78, 0xD7)));
}

void App::setMainPageActivator(Platform::XamlType::Activator activator)
{
    m_mainPageActivator = std::move(activator);
}

void App::setLiveTileTaskConfigurator(std::function<void()> configure)
{
    m_configureLiveTileTask = std::move(configure);
}

void App::setLiveTileRefresher(std::function<QCoro::Task<>()> refresh)
{
    m_refreshLiveTile = std::move(refresh);
}

Platform::XamlTypeInfoProvider &App::metadataProvider()
{
    // Built on the first lookup and kept, so later lookups share one table.
    if (!m_xamlMetadataProvider) {
        auto provider = std::make_unique<Platform::XamlTypeInfoProvider>();
        // The activator is looked up when a page is made, so a replacement set by
        // a test after this table exists still counts.
        provider->add(Platform::XamlType(MainPageTypeName, QStringLiteral("Windows.UI.Xaml.Controls.Page"), false,
                                         [this] { return m_mainPageActivator ? m_mainPageActivator() : nullptr; }));
        provider->add(Platform::XamlType(QStringLiteral("Windows.UI.Xaml.Controls.Page"), {}, true,
                                         [] { return new QWidget; }));
        provider->add(Platform::XamlType(QStringLiteral("Windows.UI.Xaml.Controls.UserControl"), {}, true,
                                         [] { return new QWidget; }));
        // Stored only once filled: if an add throws, the next call starts again instead of finding
        // a partial table.
        m_xamlMetadataProvider = std::move(provider);
    }
    return *m_xamlMetadataProvider;
}

const Platform::XamlType *App::GetXamlType(const QString &fullName)
{
    return metadataProvider().find(fullName);
}

const Platform::XamlType *App::GetXamlType(const QMetaObject &type)
{
    return metadataProvider().find(type);
}

QList<Platform::XmlnsDefinition> App::GetXmlnsDefinitions()
{
    // Called only for its side effect of building the table; the returned list is always empty.
    metadataProvider();
    return {};
}

void App::OnLaunched(Platform::LaunchActivatedEventArgs e)
{
    Platform::Window &window = Platform::Window::Current();
    // The cast gives null both for an empty window and for content that is not a Frame; either way
    // a new frame becomes the content.
    auto *rootFrame = qobject_cast<Platform::Frame *>(window.Content());

    if (!rootFrame) {
        rootFrame = new Platform::Frame;
        rootFrame->NavigationFailed.add(
            [this](QObject *sender, const Platform::NavigationFailedEventArgs &args) { OnNavigationFailed(sender, args); });
        window.SetContent(rootFrame);
    }

    // A prelaunch leaves an empty frame in an unactivated window. The next ordinary launch finds
    // that frame, sees no content and navigates then.
    if (e.PrelaunchActivated())
        return;

    // When a page is already showing, it stays and the new launch arguments are not passed on.
    if (!rootFrame->Content())
        rootFrame->Navigate(MainPageTypeName, e.Arguments());
    window.Activate();
    if (m_configureLiveTileTask)
        m_configureLiveTileTask();
}

void App::OnSuspending(QObject *, const Platform::SuspendingEventArgs &e)
{
    // No state is saved here, so the deferral is completed as soon as it is taken.
    const auto deferral = e.SuspendingOperation().GetDeferral();
    deferral->Complete();
}

void App::OnNavigationFailed(QObject *, const Platform::NavigationFailedEventArgs &e)
{
    throw Platform::Error(QStringLiteral("Failed to load Page ") + e.SourcePageType().Name);
}

void App::OnBackgroundActivated(Platform::BackgroundActivatedEventArgs args)
{
    // Everything, the base call and reading the task included, runs contained: a
    // failure outside the refresh's own catch is reported and the process goes on.
    Platform::FireAndForget(RefreshTileInBackgroundAsync(std::move(args)), "background activation");
}

QCoro::Task<> App::RefreshTileInBackgroundAsync(Platform::BackgroundActivatedEventArgs args)
{
    Application::OnBackgroundActivated(args);

    const auto instance = args.TaskInstance();
    // Both early exits come before the deferral is taken, so they leave none open.
    if (!instance)
        co_return;
    const auto task = instance->Task();
    if (!task || task->Name() != TileService::TaskName)
        co_return;

    const auto deferral = instance->GetDeferral();
    // Catching everything lets control reach Complete whether the refresh succeeds or throws. An
    // empty refresher also lands here, as calling it throws std::bad_function_call.
    try {
        co_await m_refreshLiveTile();
    } catch (...) {
        // A refresh that fails leaves the tile as it was; the activation still ends.
    }
    deferral->Complete();
}

} // namespace Tolvane
