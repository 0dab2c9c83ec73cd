#pragma once

#include "platform/ui/Application.h"

#include <QStringList>

namespace Tolvane {

// The program's entry: hands control to the application model with a callback
// that constructs App.
class Program {
public:
    Program() = delete;

    // The command line is not used; the platform reads its own options. Returns
    // the exit code when the application ends.
    static int Main(const QStringList &args);
    static void CreateAppCallback(const Platform::ApplicationInitializationCallbackParams &params);
};

} // namespace Tolvane
