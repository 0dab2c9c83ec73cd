#include "app/Program.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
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
