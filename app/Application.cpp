#include "app/Application.h"

#include "app/PicturePicker.h"
#include "ui_MainWindow.h"

#include <QDialog>
#include <QShortcut>
#include <QStatusBar>
#include <QSurfaceFormat>

#include <cstdio>

Application::Application(BV2OpenGLView::AudioStreamFactory audio) {
    Ui::MainWindow& ui = m_window.ui();
    m_delegate.window = &m_window;
    m_delegate.brindova = ui.brindova;
    m_delegate.sharedProjectsTableView = ui.sharedProjectsTableView;
    m_delegate.imageView = ui.imageView;
    m_delegate.titleTextField = ui.titleTextField;
    m_delegate.nameTextField = ui.nameTextField;

    QObject::connect(ui.shareButton, &QPushButton::clicked, &m_delegate,
                     &brindova2AppDelegate::shareButtonHandler);
    QObject::connect(ui.loadButton, &QPushButton::clicked, &m_delegate,
                     &brindova2AppDelegate::loadButtonHandler);
    QObject::connect(ui.imageView, &CustomImageView::action, &m_delegate,
                     &brindova2AppDelegate::launchImagePicker);
    // After a button, the picture or a row is used, the keys play again; from
    // a field, Escape leads back. Connected after the handlers, so it runs last.
    BV2OpenGLView* view = ui.brindova;
    const auto backToDrawing = [view] { view->setFocus(Qt::OtherFocusReason); };
    QObject::connect(ui.shareButton, &QPushButton::clicked, view, backToDrawing);
    QObject::connect(ui.loadButton, &QPushButton::clicked, view, backToDrawing);
    QObject::connect(ui.imageView, &CustomImageView::action, view, [this, view] {
        // The picker is a window of its own: when it ends, ours takes the keys back.
        PicturePicker* picker = m_delegate.picker();
        if (picker != nullptr && picker->dialog() != nullptr) {
            QObject::connect(picker->dialog(), &QDialog::finished, view, [view] {
                view->window()->activateWindow();
                view->setFocus(Qt::OtherFocusReason);
            });
        }
    });
    QObject::connect(ui.sharedProjectsTableView, &QAbstractItemView::clicked, view, backToDrawing);
    new QShortcut(QKeySequence(Qt::Key_Escape), ui.libraryPanel, view, backToDrawing,
                  Qt::WidgetWithChildrenShortcut);
    QStatusBar* statusBar = m_window.statusBar();
    // Each sentence also goes to standard error, for a performer who
    // started the program from a terminal.
    QObject::connect(&m_delegate, &brindova2AppDelegate::status, statusBar,
                     [statusBar](const QString& message) {
                         statusBar->showMessage(message);
                         std::fprintf(stderr, "%s\n", qPrintable(message));
                     });
    QObject::connect(ui.brindova, &BV2OpenGLView::projectRefused, &m_delegate,
                     &brindova2AppDelegate::projectRefused);

    if (audio) {
        ui.brindova->setAudioStreamFactory(std::move(audio));
    }
    ui.brindova->awakeFromNib();
}

void Application::prepareSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
}

BV2OpenGLView& Application::view() {
    return *m_window.ui().brindova;
}

void Application::launch() {
    m_window.show();
    m_delegate.applicationDidFinishLaunching();
}
