#include "app/Application.h"

#include "ui_MainWindow.h"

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
    QObject::connect(ui.brindova, &BV2OpenGLView::drumSamplesMissing, &m_delegate,
                     &brindova2AppDelegate::drumSamplesMissing);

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
