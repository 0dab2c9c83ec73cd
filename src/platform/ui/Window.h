#pragma once

class QMainWindow;
class QWidget;

namespace Tolvane::Platform {

// The application's one window: a QMainWindow whose central widget is the content.
// Made on first use, so a background activation never opens one.
class Window {
public:
    static Window &Current();
    // Closes and deletes the window (the platform does so before the Qt
    // application object goes; tests may start afresh).
    static void destroyCurrent();

    QWidget *Content() const;
    // The window takes ownership; the previous content is deleted (later, so a
    // handler running inside it can return first). Null leaves the window empty.
    void SetContent(QWidget *content);
    // Shows the window and brings it forward.
    void Activate();

    QMainWindow *mainWindow() const { return m_window; }
    int activationCount() const { return m_activations; }

private:
    Window();
    ~Window();
    QMainWindow *m_window;
    int m_activations = 0;
};

} // namespace Tolvane::Platform
