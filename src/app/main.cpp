#include "app/Program.h"
#include "platform/Error.h"
#include "platform/ui/WebView.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The reader's web view shares OpenGL contexts with the window; Qt wants this
    // set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The reader's page scheme, which the web engine takes only before that too.
    Tolvane::Platform::WebView::registerUrlScheme();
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
