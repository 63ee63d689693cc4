#pragma once

// The window built from MainWindow.ui: the performance view and, beside it,
// the shared-project library's table, fields, picture and buttons.

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow& ui() { return *m_ui; }

    // Asked before the window closes (Ctrl+Q too); false keeps it open.
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Below its minimum size (a display without a window manager lets any
    // client shrink a window) the window grows back to where everything is whole.
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<bool()> m_closeGuard;
    std::unique_ptr<Ui::MainWindow> m_ui;
};
