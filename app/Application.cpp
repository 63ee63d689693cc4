#include "app/Application.h"

#include "app/PicturePicker.h"
#include "app/SoundStatus.h"
#include "audio/AudioStream.h"
#include "ui_MainWindow.h"

#include <QDialog>
#include <QShortcut>
#include <QStatusBar>
#include <QSurfaceFormat>

#include <cstdio>
#include <iostream>

namespace {

// "Every second or so": a server that comes back is heard again within a
// second, and a failed try costs little.
constexpr int kSoundWatchMs = 1000;

} // namespace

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

    if (AudioStream* stream = ui.brindova->audioStream()) {
        if (stream->isOpen()) {
            m_delegate.showStatus(soundstatus::playing(stream->playing()));
        } else {
            // The view has queued the failing end; say why first.
            std::cerr
                << soundstatus::noOutput(stream->failure(), stream->choice().device).toStdString()
                << '\n'
                << stream->failure().libraryMessage << std::endl;
        }
    }
    m_soundWatch.setInterval(kSoundWatchMs);
    QObject::connect(&m_soundWatch, &QTimer::timeout, [this] {
        watchSound();
        watchMidi();
    });
    m_soundWatch.start();
}

void Application::startMidi(const std::string& portFilter) {
    // RtMidi's thread only nudges; the notes themselves wait in the input's
    // queue until the main thread drains them into the track.
    m_midi = std::make_unique<MidiInput>(portFilter, [this] {
        QMetaObject::invokeMethod(
            &m_window,
            [this] {
                m_midi->drain(
                    [this](const MidiNote& note) { view().playNote(note.number, note.amplitude); });
            },
            Qt::QueuedConnection);
    });
    watchMidi();
}

void Application::watchMidi() {
    if (m_midi == nullptr) {
        return;
    }
    for (const std::string& port : m_midi->scan()) {
        m_delegate.showStatus(soundstatus::midiConnected(port));
    }
}

void Application::watchSound() {
    AudioStream* stream = view().audioStream();
    if (stream == nullptr) {
        return;
    }
    if (!m_reconnecting) {
        if (!stream->lost()) {
            return;
        }
        const std::string reason =
            StreamLoss::instance().take().value_or("the sound server closed the stream");
        m_delegate.showStatus(soundstatus::lost(reason));
        stream->close();
        m_reconnecting = true;
        return;
    }
    if (stream->reopen()) {
        m_reconnecting = false;
        m_delegate.showStatus(soundstatus::back(stream->playing()));
    }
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
