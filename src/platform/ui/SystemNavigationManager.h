#pragma once

#include <QObject>

class QEvent;

namespace Tolvane::Platform {

class BackRequestedEventArgs {
public:
    bool Handled() const { return m_handled; }
    void SetHandled(bool value) { m_handled = value; }

private:
    bool m_handled = false;
};

// The system's back request: Escape, Alt+Left, the Back key and the mouse's back
// button, anywhere in the application's windows, arrive as one BackRequested.
// A request a handler marks handled is consumed; otherwise the input goes on to
// the widget it was meant for.
class SystemNavigationManager : public QObject {
    Q_OBJECT
public:
    static SystemNavigationManager *GetForCurrentView();

    // Raises BackRequested and tells whether a handler handled it.
    bool RequestBack();

    // Whether the input event is one of the back gestures.
    static bool isBackGesture(const QEvent *event);

Q_SIGNALS:
    void BackRequested(QObject *sender, Tolvane::Platform::BackRequestedEventArgs &args);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SystemNavigationManager();
    // A press travels up the widget tree as one event object: raise one
    // request for it, not one per widget it passes.
    const QEvent *m_lastPress = nullptr;
};

} // namespace Tolvane::Platform
