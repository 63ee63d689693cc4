#pragma once

// The window built from MainWindow.ui: the performance view and, beside it,
// the shared-project library's table, fields, picture and buttons.

#include <QMainWindow>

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

private:
    std::unique_ptr<Ui::MainWindow> m_ui;
};
