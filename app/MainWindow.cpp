/*
 * Builds the window from its form and steps into two of its events: a close can be turned down by
 * the guard, and a resize below the minimum is followed by one that grows the window back. The
 * quit shortcut calls close(), so it passes the guard too.
 */
#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QResizeEvent>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_ui(new Ui::MainWindow) {
    m_ui->setupUi(this);
    m_ui->brindova->setFocus(); // the performer plays at once

    auto* quit = new QAction(tr("Quit"), this);
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no guard set, the window closes unasked.
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Width and height grow separately: with a minimum of 800x600, 700x900 becomes 800x900.
    const QSize whole = event->size().expandedTo(minimumSize());
    if (whole != event->size()) {
        // After this event: a resize inside it would be undone by the one under way.
        QMetaObject::invokeMethod(
            this, [this] { resize(size().expandedTo(minimumSize())); }, Qt::QueuedConnection);
    }
}
