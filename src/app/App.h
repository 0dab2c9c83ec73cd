#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/XamlTypeInfo.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace Tolvane {

namespace Platform {
class NavigationFailedEventArgs;
}

// The application object: launches, background activation, suspension, and the
// type information that the root frame creates pages through.
class App : public Platform::Application, public Platform::IXamlMetadataProvider {
    Q_OBJECT
public:
    App();
    ~App() override;

    static inline const QString MainPageTypeName = QStringLiteral("Tolvane.MainPage");

    const Platform::XamlType *GetXamlType(const QString &fullName) override;
    const Platform::XamlType *GetXamlType(const QMetaObject &type) override;
    QList<Platform::XmlnsDefinition> GetXmlnsDefinitions() override;

    bool contentLoaded() const { return m_contentLoaded; }

    // The program uses the defaults (a new MainPage; TileService's configuration
    // and refresh); tests put their own in before the first launch or activation.
    void setMainPageActivator(Platform::XamlType::Activator activator);
    void setLiveTileTaskConfigurator(std::function<void()> configure);
    void setLiveTileRefresher(std::function<QCoro::Task<>()> refresh);

protected:
    void OnLaunched(Platform::LaunchActivatedEventArgs e) override;
    void OnBackgroundActivated(Platform::BackgroundActivatedEventArgs args) override;

private:
    void InitializeComponent();
    void OnSuspending(QObject *sender, const Platform::SuspendingEventArgs &e);
    [[noreturn]] void OnNavigationFailed(QObject *sender, const Platform::NavigationFailedEventArgs &e);
    QCoro::Task<> RefreshTileInBackgroundAsync(Platform::BackgroundActivatedEventArgs args);
    Platform::XamlTypeInfoProvider &metadataProvider();

    bool m_contentLoaded = false;
    std::unique_ptr<Platform::XamlTypeInfoProvider> m_xamlMetadataProvider;

    Platform::XamlType::Activator m_mainPageActivator;
    std::function<void()> m_configureLiveTileTask;
    std::function<QCoro::Task<>()> m_refreshLiveTile;
};

} // namespace Tolvane
