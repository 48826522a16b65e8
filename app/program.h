#pragma once

#include <memory>

#include <QString>

class MainWindow;
class QSettings;

// The program's one window and settings store, from start-up to teardown.
//
// The window goes before the settings store: its destructor waits for a worker
// that may still save its profile through the store.
class Program {
public:
    // Creates the window and the store (organization "Pellmoor", application
    // "Quorvel"), starts GnuTLS and the VPN library, restores the window's
    // geometry and hands the store to the window. Needs the QApplication.
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows the window and runs the event loop; then saves the geometry and
    // writes the store to disk before anything is torn down (the window's
    // destructor may end the process at once). Returns the loop's result.
    int run();

    MainWindow* window() const { return window_.get(); }
    QSettings* settings() const { return settings_.get(); }

private:
    // Declared first: destroyed after the window.
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};
