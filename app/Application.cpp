/*
 * Builds the main window's connections and starts the program's parts in the order they depend on
 * each other. The constructor links widgets, delegate, project file, export, undo names and Link
 * through Qt signals, then passes the audio factory and timing to the drawing view and wakes it.
 * After that, control arrives through signals: keys and buttons reach the document or the
 * performance, and their results return as status sentences, undo names and the tempo field. The
 * surface format has to be set before the application object exists, and launch() comes after
 * construction.
 */
#include "app/Application.h"

#include "app/CustomImageView.h"
#include "app/LibraryStatus.h"
#include "app/PerformanceCommands.h"
#include "app/PicturePicker.h"
#include "audio/AudioStream.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSurfaceFormat>

#include <cmath>
#include <cstdio>

namespace {

// Adding the action to the window makes its keys work without a menu entry, as long as the window
// is active. The window is also its parent and deletes it.
QAction* addShortcut(QMainWindow& window, const QString& name, const QKeySequence& keys) {
    auto* action = new QAction(name, &window);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

} // namespace

// The audio factory is changed in steps: wireLink replaces it in place, and the MIDI clock then
// takes the result. Both must happen before awakeFromNib, which calls the factory to open the
// stream.
Application::Application(BV2OpenGLView::AudioStreamFactory audio, TimingSettings timing)
    : m_document(m_window, m_delegate), m_export(m_window, m_delegate, m_document),
      m_sound(m_window, m_delegate), m_undo(*m_window.ui().brindova->undoStack(), m_delegate),
      m_link(m_window.ui().brindova->performance()) {
    wireLibrary();
    wireStatusLine();
    wireCommands();
    wireClickAndTempo(timing);
    wireLink(audio);

    Ui::MainWindow& ui = m_window.ui();
    // The MIDI clock follows the loops of whatever stream plays them.
    audio = m_clock.follow(std::move(audio));
    // An empty factory is not handed over, so the view keeps the one from its own constructor.
    if (audio) {
        ui.brindova->setAudioStreamFactory(std::move(audio));
    }
    // Set before awakeFromNib, because the view's own factory reads the latency mode at the moment
    // it opens the stream.
    ui.brindova->setLatencyMode(timing.latency);
    ui.brindova->setLatencyCompensation(timing.compensation);
    ui.brindova->performance().setGrid(timing.grid);
    ui.brindova->setScoreView(BV2OpenGLView::rememberedScoreView());
    ui.brindova->awakeFromNib();
    m_sound.start();
}

void Application::wireLibrary() {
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
        // The delegate's launchImagePicker was connected first, so it has already run here.
        // Without a picker or a dialog there is nothing to wait for.
        if (picker != nullptr && picker->dialog() != nullptr) {
            QObject::connect(picker->dialog(), &QDialog::finished, view, [view] {
                view->window()->activateWindow();
                view->setFocus(Qt::OtherFocusReason);
            });
        }
    });
    QObject::connect(ui.sharedProjectsTableView, &QAbstractItemView::clicked, view, backToDrawing);
    // Works only while the focus is in the library panel or one of its children. With the focus on
    // the drawing, Escape reaches the view's keyPressEvent, which uses it to hide the key help.
    new QShortcut(QKeySequence(Qt::Key_Escape), ui.libraryPanel, view, backToDrawing,
                  Qt::WidgetWithChildrenShortcut);
    QObject::connect(ui.brindova, &BV2OpenGLView::drumSamplesMissing, &m_delegate,
                     &brindova2AppDelegate::drumSamplesMissing);
    QObject::connect(&m_delegate, &brindova2AppDelegate::projectShared, &m_window, [this] {
        m_document.markSaved();
        m_document.updateTitle();
    });
    QObject::connect(&m_delegate, &brindova2AppDelegate::projectLoading, &m_window,
                     [this] { m_document.libraryLoadStarts(); });
    QObject::connect(&m_delegate, &brindova2AppDelegate::projectLoaded, &m_window,
                     [this](const QString& title) {
                         // A library project that was read is pushed on the undo stack as a
                         // LoadProjectCommand, and this gives that step its name.
                         m_undo.nameLastStep(librarystatus::loadStep(title));
                         m_document.takeFromLibrary();
                     });
}

void Application::wireStatusLine() {
    QStatusBar* statusBar = m_window.statusBar();
    // Each sentence also goes to standard error, for a performer who
    // started the program from a terminal.
    QObject::connect(&m_delegate, &brindova2AppDelegate::status, statusBar,
                     [statusBar](const QString& message) {
                         // Without a timeout the sentence stays until another one replaces it.
                         statusBar->showMessage(message);
                         std::fprintf(stderr, "%s\n", qPrintable(message));
                     });
    QObject::connect(m_window.ui().brindova, &BV2OpenGLView::soundFontStatus, &m_delegate,
                     &brindova2AppDelegate::showStatus);
    // While the sound font is read: beside the status line's sentences,
    // which it leaves as they are.
    auto* fontMark = new QLabel(statusBar);
    statusBar->addPermanentWidget(fontMark);
    fontMark->hide();
    QObject::connect(m_window.ui().brindova, &BV2OpenGLView::soundFontProgress, fontMark,
                     [fontMark](const QString& sentence) {
                         fontMark->setText(sentence);
                         // An empty sentence means the reading has ended: watchSoundFont sends one
                         // as soon as the load is ready, whether or not it succeeded.
                         fontMark->setVisible(!sentence.isEmpty());
                     });
    BV2OpenGLView* view = m_window.ui().brindova;
    // timingKey emits this for every key it takes, even if nothing changed, as when F8 is held
    // down; the line then repeats the current values.
    QObject::connect(view, &BV2OpenGLView::timingChanged, &m_window, [this, view] {
        const Performance& performance = view->performance();
        // The tempo is rounded for display only: 119.96 reads as 120.0.
        m_delegate.showStatus(QObject::tr("Tempo %1 BPM, new loops %2 beats, quantize %3")
                                  .arg(performance.bpm(), 0, 'f', 1)
                                  .arg(performance.beats())
                                  .arg(QString::fromLatin1(tempo::gridName(performance.grid()))));
    });
}

void Application::wireCommands() {
    // A standard key turned into a single QKeySequence keeps just the platform's first binding for
    // it.
    QObject::connect(addShortcut(m_window, QObject::tr("Open..."), QKeySequence::Open),
                     &QAction::triggered, &m_window, [this] { m_document.openWithDialog(); });
    QObject::connect(addShortcut(m_window, QObject::tr("Save"), QKeySequence::Save),
                     &QAction::triggered, &m_window, [this] { m_document.save(); });
    QObject::connect(addShortcut(m_window, QObject::tr("Save As..."),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
                     &QAction::triggered, &m_window, [this] { m_document.saveAs(); });
    QObject::connect(
        addShortcut(m_window, QObject::tr("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E)),
        &QAction::triggered, &m_window, [this] { m_export.exportWithDialog(); });
    m_window.setCloseGuard([this] { return m_document.maySetProjectAside(); });
    // Names the undo step by the file name without its folders. The path is read back from the
    // document, so it must be set before this handler runs.
    m_document.setOpenedHandler([this](const LibraryEntry& entry) {
        m_undo.nameLastStep(
            QObject::tr("the opening of %1").arg(QFileInfo(m_document.filePath()).fileName()));
        m_sound.measure(entry);
    });
}

void Application::wireClickAndTempo(const TimingSettings& timing) {
    BV2OpenGLView* view = m_window.ui().brindova;
    Performance& performance = view->performance();
    // Set directly on the performance rather than through clickKey, so the starting values are not
    // stored again by rememberClick.
    performance.setClick(timing.click);
    performance.setCountIn(timing.countIn);
    performance.setClickLevelDb(timing.clickLevelDb);
    QObject::connect(view, &BV2OpenGLView::clickChanged, &m_window, [this, &performance] {
        m_delegate.showStatus(
            QObject::tr("Click %1, count-in %2, click level %3 dB")
                .arg(performance.click() ? QObject::tr("on") : QObject::tr("off"))
                .arg(performance.countIn() ? QObject::tr("on") : QObject::tr("off"))
                .arg(double(performance.clickLevelDb()), 0, 'f', 0));
    });

    // The field shows the project's tempo, whatever changed it (a key, an
    // undo, a load), except while the performer types into it.
    QDoubleSpinBox* field = m_window.ui().tempoField;
    // Rounded to tenths for the field: a tapped tempo of 120.04 shows as 120.0 while the
    // performance keeps 120.04.
    const auto shown = [&performance] { return std::round(performance.bpm() * 10.0) / 10.0; };
    const auto show = [field, shown] {
        if (!field->hasFocus() && field->value() != shown()) {
            // Without the blocker, setValue would emit valueChanged as if the performer had
            // changed the tempo.
            const QSignalBlocker quiet(field);
            field->setValue(shown());
        }
    };
    show();
    // At rest the view draws no frames, but the keys that change the tempo ask for one, so the
    // field still follows them.
    QObject::connect(view, &BV2OpenGLView::frameSwapped, field, show);
    // Enter or a step of its arrows re-times the project, one undoable step
    // as the nudge keys make; leaving it otherwise (Escape goes back to the
    // drawing) keeps the tempo as it was.
    QObject::connect(field, &QDoubleSpinBox::valueChanged, view,
                     [field, view, &performance, shown](double bpm) {
                         // The focus tells the performer's input from other changes. The 0.05
                         // limit, half a tenth, protects a finer tempo: at 120.04 the field shows
                         // 120.0, and confirming that pushes nothing, while a step to 120.1
                         // differs by 0.1 and is pushed.
                         if (field->hasFocus() && std::abs(bpm - shown()) >= 0.05) {
                             view->undoStack()->push(new TempoCommand(performance, bpm));
                         }
                     });
    // Qt emits this on Enter and also when the focus leaves. After Enter the field still has the
    // focus, so it is given away first; show() writes only to a field without it.
    QObject::connect(field, &QDoubleSpinBox::editingFinished, view, [field, view, show] {
        if (field->hasFocus()) {
            view->setFocus(Qt::OtherFocusReason);
        }
        show();
    });
}

void Application::wireLink(BV2OpenGLView::AudioStreamFactory& audio) {
    // The stream the view opens lays the session's grid under the loops.
    if (audio) {
        // The old factory moves into the new one, which calls it and attaches Link before the view
        // gets the stream to play. A null stream is passed on unattached.
        audio = [make = std::move(audio), this]() -> AudioStream* {
            AudioStream* stream = make();
            if (stream != nullptr) {
                m_link.attach(*stream);
            }
            return stream;
        };
    }
    QObject::connect(&m_link, &LinkFollower::status, &m_delegate,
                     &brindova2AppDelegate::showStatus);
    // The flag is true for Shift+F12, which toggles start/stop sync, and false for plain F12,
    // which toggles Link itself. The view sends nothing for a held key's repeats, so neither
    // flickers.
    QObject::connect(m_window.ui().brindova, &BV2OpenGLView::linkKey, &m_link,
                     [this](bool startStopSync) {
                         if (startStopSync) {
                             m_link.setStartStopSync(!m_link.startStopSync());
                         } else {
                             m_link.setEnabled(!m_link.enabled());
                         }
                     });
}

void Application::prepareSurfaceFormat() {
    // A value already in the environment wins.
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS")) {
        qputenv("LP_NUM_THREADS", "1"); // read when the first context is made
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    // Profiles exist only from OpenGL 3.2 on; at 2.1 immediate mode is part of the core.
    format.setVersion(2, 1);
    format.setDepthBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
}

BV2OpenGLView& Application::view() {
    return *m_window.ui().brindova;
}

// Showing the window comes first: the view's show event prepares its surface and adds the first
// track, so that track exists before the delegate finishes launching and the document starts
// watching.
void Application::launch() {
    m_window.show();
    m_delegate.applicationDidFinishLaunching();
    m_document.startWatching();
}
