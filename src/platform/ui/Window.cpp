#include "platform/ui/Window.h"

#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QMainWindow>

namespace Tolvane::Platform {

namespace {
Window *g_window = nullptr;
} // namespace

Window::Window() : m_window(new QMainWindow)
{
    m_window->setWindowTitle(QStringLiteral("Tolvane"));
    // The program has the icon built in (for running from the build folder);
    // an installed icon theme entry wins.
    const QString builtIn = QStringLiteral(":/tolvane/tolvane.svg");
    m_window->setWindowIcon(QIcon::fromTheme(Application::DesktopId, QFile::exists(builtIn) ? QIcon(builtIn) : QIcon()));
    m_window->resize(1000, 720);
    // Widgets must go before the Qt application object does.
    qAddPostRoutine([] { Window::destroyCurrent(); });
}

Window::~Window()
{
    delete m_window;
}

Window &Window::Current()
{
    if (!g_window)
        g_window = new Window;
    return *g_window;
}

void Window::destroyCurrent()
{
    delete g_window;
    g_window = nullptr;
}

QWidget *Window::Content() const
{
    return m_window->centralWidget();
}

void Window::SetContent(QWidget *content)
{
    if (content == m_window->centralWidget())
        return;
    if (QWidget *old = m_window->takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    if (content)
        m_window->setCentralWidget(content);
}

void Window::Activate()
{
    ++m_activations;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace Tolvane::Platform
