#include "app/Program.h"
#include "platform/Error.h"
#include "platform/ui/WebView.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

namespace {

// The tile and the background task open no window and so never start the web
// engine: they need neither its preparation nor its notice on stderr.
bool opensTheWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--tile") || !std::strncmp(argv[i], "--background-task=", 18))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (opensTheWindow(argc, argv))
        Tolvane::Platform::WebView::prepareApplication();
    Tolvane::Platform::Application::setCommandLine(argc, argv);

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    try {
        return Tolvane::Program::Main(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolvane: %s\n", qPrintable(Tolvane::Platform::errorMessage(e)));
        return 1;
    }
}
