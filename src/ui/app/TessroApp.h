#pragma once

#include <QObject>
#include <QMainWindow>
#include <QPointer>

class AppDelegate;
class MainWindow;
class QuitSignals;

// The application object: the delegate, the one store shared by every window,
// the main window (created when first opened, then kept) and the quit path.
// SIGTERM, SIGINT, the quit items and a session end all leave through
// QCoreApplication::quit and then the delegate's quit work.
class TessroApp : public QObject {
    Q_OBJECT
public:
    explicit TessroApp(QObject *parent = nullptr);
    ~TessroApp() override;

    // "ui.openWindowAtLaunch"; true when missing or not a Bool.
    static bool openWindowAtLaunch();

    // Opens the main window when asked to, then runs the delegate's launch work.
    void launch();

    AppDelegate *delegate() const { return m_delegate; }
    MainWindow *mainWindow() const { return m_mainWindow; }
    // The open-window action: creates the main window when there is none and shows it.
    void openMainWindow();

private:
    void showError(const QString &message);

    AppDelegate *m_delegate = nullptr;
    QuitSignals *m_signals = nullptr;
    QPointer<MainWindow> m_mainWindow;
};
