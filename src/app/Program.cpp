#include "app/Program.h"

#include "app/App.h"

#include <optional>

namespace Tolvane {

int Program::Main(const QStringList &)
{
    static std::optional<Platform::ApplicationInitializationCallback> callback;
    if (!callback)
        callback.emplace(&Program::CreateAppCallback);
    return Platform::Application::Start(*callback);
}

void Program::CreateAppCallback(const Platform::ApplicationInitializationCallbackParams &)
{
    // The platform owns the application object from here on.
    new App;
}

} // namespace Tolvane
