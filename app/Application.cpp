#include "app/Application.h"

#include "app/CustomImageView.h"
#include "app/ExportCommand.h"
#include "app/FileName.h"
#include "app/PicturePicker.h"
#include "app/SoundStatus.h"
#include "audio/AudioStream.h"
#include "audio/ExportJob.h"
#include "audio/OfflineRender.h"
#include "model/Track.h"
#include "model/TrackMix.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QUndoStack>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <vector>

#include <stk/Stk.h>

namespace {

constexpr int kChangeWatchMs = 250;
// Of real time, the most that playing a project may take on the main thread's
// measure before the performer is told the audio thread will not keep up:
// the audio thread also mixes, and shares the machine.
constexpr double kRealtimeShareLimit = 0.7;
// Frames the measure renders: some 0.1 s of sound, a few of the largest buffers.
constexpr std::size_t kMeasureFrames = 4096;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The share of real time that rendering the project's tracks takes on this
// machine: a short offline render of its own tree, as the live one is built,
// timed in this thread's CPU time against the sound's duration.
double realtimeShare(const std::string& archive, const std::string& mix, double rate) {
    std::string why;
    auto render = OfflineRender::fromArchive(archive, mix, 1, rate, &why);
    if (render == nullptr) {
        return 0.0;
    }
    std::vector<float> block(kMeasureFrames);
    const double from = threadSeconds();
    const std::size_t frames = render->render(block.data(), block.size());
    const double spent = threadSeconds() - from;
    return frames == 0 ? 0.0 : spent / (double(frames) / rate);
}
// "Every second or so": a server that comes back is heard again within a
// second, and a failed try costs little.
constexpr int kSoundWatchMs = 1000;
constexpr int kExportWatchMs = 50;
// An export quicker than this finishes before any progress bar would be seen.
constexpr int kExportMomentMs = 300;

const QString kProjectFilter = QObject::tr("Brindova projects (*.%1)").arg(projectfile::kExtension);

struct SoundChoice {
    QString filter;
    QString extension;
    bool pcm24;
};
const SoundChoice kSoundChoices[] = {
    {QObject::tr("WAV, 32-bit float (*.wav)"), QStringLiteral("wav"), false},
    {QObject::tr("WAV, 24-bit (*.wav)"), QStringLiteral("wav"), true},
    {QObject::tr("FLAC (*.flac)"), QStringLiteral("flac"), false},
    {QObject::tr("Ogg Vorbis (*.ogg)"), QStringLiteral("ogg"), false},
};

QAction* addShortcut(QMainWindow& window, const QString& name, const QKeySequence& keys) {
    auto* action = new QAction(name, &window);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

// The title and name a file's info was made from ("Title\nBy Name").
std::pair<QString, QString> splitInfo(const QString& info) {
    const QString by = QStringLiteral("\nBy ");
    const qsizetype at = info.lastIndexOf(by);
    if (at < 0) {
        return {info, QString()};
    }
    return {info.left(at), info.mid(at + by.size())};
}

} // namespace

Application::Application(BV2OpenGLView::AudioStreamFactory audio, TimingSettings timing) {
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
    QObject::connect(ui.brindova, &BV2OpenGLView::timingChanged, &m_window, [this] {
        const Performance& performance = this->view().performance();
        showStatus(QObject::tr("Tempo %1 BPM, new loops %2 beats, quantize %3")
                       .arg(performance.bpm(), 0, 'f', 1)
                       .arg(performance.beats())
                       .arg(QString::fromLatin1(tempo::gridName(performance.grid()))));
    });
    // A flood of notes into a full track is said once for that track.
    QObject::connect(ui.brindova, &BV2OpenGLView::trackFull, &m_window, [this] {
        const Track* track = this->view().tracks()[std::size_t(this->view().currentTrack())];
        if (m_fullTrackSaid != track) {
            m_fullTrackSaid = track;
            showStatus(soundstatus::trackFull(Track::kMaxNotes));
        }
    });
    QObject::connect(ui.brindova, &BV2OpenGLView::drumSamplesMissing, &m_delegate,
                     &brindova2AppDelegate::drumSamplesMissing);
    QObject::connect(&m_delegate, &brindova2AppDelegate::projectShared, &m_window, [this] {
        markSaved();
        updateTitle();
    });

    QObject::connect(addShortcut(m_window, QObject::tr("Open..."), QKeySequence::Open),
                     &QAction::triggered, &m_window, [this] {
                         const QString path = QFileDialog::getOpenFileName(
                             &m_window, QObject::tr("Open a project"), QString(), kProjectFilter,
                             nullptr, QFileDialog::DontUseNativeDialog);
                         if (!path.isEmpty()) {
                             openProjectFile(path);
                         }
                     });
    QObject::connect(addShortcut(m_window, QObject::tr("Save"), QKeySequence::Save),
                     &QAction::triggered, &m_window, [this] { save(); });
    QObject::connect(addShortcut(m_window, QObject::tr("Save As..."),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
                     &QAction::triggered, &m_window, [this] { saveAs(); });
    QObject::connect(
        addShortcut(m_window, QObject::tr("Export..."), QKeySequence(Qt::CTRL | Qt::Key_E)),
        &QAction::triggered, &m_window, [this] { exportWithDialog(); });
    m_window.setCloseGuard([this] { return maySetProjectAside(); });

    m_exportProgress = new QProgressBar(statusBar);
    m_exportProgress->setRange(0, 1000);
    m_exportProgress->setMaximumWidth(200);
    m_exportProgress->setFormat(QObject::tr("Exporting %p%"));
    m_exportCancel = new QPushButton(QObject::tr("Cancel"), statusBar);
    m_exportCancel->setFocusPolicy(Qt::NoFocus); // the keys stay the performer's
    statusBar->addPermanentWidget(m_exportProgress);
    statusBar->addPermanentWidget(m_exportCancel);
    m_exportProgress->hide();
    m_exportCancel->hide();
    QObject::connect(m_exportCancel, &QPushButton::clicked, &m_window, [this] { cancelExport(); });
    m_exportWatch.setInterval(kExportWatchMs);
    QObject::connect(&m_exportWatch, &QTimer::timeout, &m_window, [this] { watchExport(); });

    QObject::connect(ui.brindova, &BV2OpenGLView::dropoutsKeepComing, statusBar, [statusBar] {
        statusBar->showMessage(
            QObject::tr("The sound keeps dropping out at the \"low\" latency setting; "
                        "start Brindova with --latency=safe for sound without gaps."));
    });

    if (audio) {
        ui.brindova->setAudioStreamFactory(std::move(audio));
    }
    ui.brindova->setLatencyMode(timing.latency);
    ui.brindova->setLatencyCompensation(timing.compensation);
    ui.brindova->performance().setGrid(timing.grid);
    ui.brindova->awakeFromNib();

    m_changeWatch.setInterval(kChangeWatchMs);
    QObject::connect(&m_changeWatch, &QTimer::timeout, &m_window, [this] { updateTitle(); });

    if (AudioStream* stream = ui.brindova->audioStream()) {
        if (stream->isOpen()) {
            showStatus(soundstatus::playing(stream->playing()));
        } else {
            // The view has queued the failing end; say why first.
            std::cerr
                << soundstatus::noOutput(stream->failure(), stream->choice().device).toStdString()
                << std::endl;
        }
    }
    m_soundWatch.setInterval(kSoundWatchMs);
    QObject::connect(&m_soundWatch, &QTimer::timeout, &m_window, [this] {
        watchSound();
        watchMidi();
    });
    m_soundWatch.start();
}

// The export's thread reads only its own copy of the project; it is stopped
// before the window goes.
Application::~Application() {
    m_export.reset();
}

void Application::prepareSurfaceFormat() {
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS")) {
        qputenv("LP_NUM_THREADS", "1"); // read when the first context is made
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
}

BV2OpenGLView& Application::view() {
    return *m_window.ui().brindova;
}

void Application::launch() {
    m_window.show();
    m_delegate.applicationDidFinishLaunching();
    updateTitle();
    m_changeWatch.start();
}

void Application::startMidi(const std::string& portFilter) {
    // The keyboards' threads only queue and raise the input's wake-up; the
    // main thread drains the notes into the track when it sees it.
    m_midi = std::make_unique<MidiInput>(portFilter);
    m_midiWake = std::make_unique<QSocketNotifier>(m_midi->wakeDescriptor(), QSocketNotifier::Read);
    QObject::connect(m_midiWake.get(), &QSocketNotifier::activated, &m_window, [this] {
        m_midi->drain(
            [this](const MidiNote& note) { view().playNote(note.number, note.amplitude); });
    });
    watchMidi();
}

void Application::watchMidi() {
    if (m_midi == nullptr) {
        return;
    }
    for (const std::string& port : m_midi->scan()) {
        showStatus(soundstatus::midiConnected(port));
    }
    if (!m_midiDropSaid && m_midi->dropped() > 0) {
        m_midiDropSaid = true;
        showStatus(soundstatus::midiDropped(m_midi->dropped()));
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
            stream->loss().take().value_or("the sound server closed the stream");
        showStatus(soundstatus::lost(reason));
        stream->close();
        m_reconnecting = true;
        return;
    }
    if (stream->reopen()) {
        m_reconnecting = false;
        showStatus(soundstatus::back(stream->playing()));
    }
}

void Application::showStatus(const QString& message) {
    m_delegate.showStatus(message);
}

void Application::markSaved() {
    m_awaitingFirstTrack = false;
    Ui::MainWindow& ui = m_window.ui();
    // Every edit of what plays goes through the view's history; a project of
    // 16 000 notes takes longer to write out than a frame, four times a second.
    ui.brindova->undoStack()->setClean();
    m_savedInfo =
        brindova2AppDelegate::infoText(ui.titleTextField->text(), ui.nameTextField->text())
            .toStdString();
    m_savedImageKey = ui.imageView->image().cacheKey();
}

bool Application::hasUnsavedChanges() {
    if (m_awaitingFirstTrack) {
        return false;
    }
    Ui::MainWindow& ui = m_window.ui();
    return !ui.brindova->undoStack()->isClean() ||
           brindova2AppDelegate::infoText(ui.titleTextField->text(), ui.nameTextField->text())
                   .toStdString() != m_savedInfo ||
           ui.imageView->image().cacheKey() != m_savedImageKey;
}

void Application::updateTitle() {
    if (m_awaitingFirstTrack && !view().tracks().empty()) {
        markSaved();
    }
    const QString name =
        m_filePath.isEmpty() ? QObject::tr("Untitled") : QFileInfo(m_filePath).fileName();
    m_window.setWindowTitle(name + QStringLiteral("[*] - Brindova"));
    m_window.setWindowModified(hasUnsavedChanges());
}

bool Application::maySetProjectAside() {
    if (!hasUnsavedChanges()) {
        return true;
    }
    QMessageBox question(QMessageBox::Question, QObject::tr("Unsaved changes"),
                         QObject::tr("The project has changes that are neither saved nor "
                                     "shared. Save them?"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &m_window);
    question.setDefaultButton(QMessageBox::Save);
    // Alt and a letter answers from the keyboard.
    question.button(QMessageBox::Save)->setText(QObject::tr("&Save"));
    question.button(QMessageBox::Discard)->setText(QObject::tr("&Discard"));
    question.button(QMessageBox::Cancel)->setText(QObject::tr("&Cancel"));
    const auto answer = QMessageBox::StandardButton(question.exec());
    if (answer == QMessageBox::Save) {
        return save();
    }
    return answer == QMessageBox::Discard;
}

bool Application::openProjectFile(const QString& path) {
    if (!maySetProjectAside()) {
        return false;
    }
    QString why;
    const auto entry = projectfile::read(path, &why);
    if (entry) {
        const QString archive = QString::fromStdString(*entry->project());
        const ProjectLoad load = view().loadProjectArchive(&archive);
        if (load.wasRefused()) {
            why = QString::fromStdString(load.refusal);
        } else {
            // No mix, or one that does not read: 0 dB, unmuted.
            trackmix::apply(entry->text(LibraryEntry::kMixKey).value_or(std::string()),
                            view().tracks());
            view().performance().applyTempo(entry->real(LibraryEntry::kTempoKey),
                                            entry->integer(LibraryEntry::kBeatsKey));
            Ui::MainWindow& ui = m_window.ui();
            const auto [title, name] =
                splitInfo(QString::fromStdString(entry->info().value_or(std::string())));
            ui.titleTextField->setText(title);
            ui.nameTextField->setText(name);
            QImage picture;
            const auto tiff = entry->image();
            if (tiff && !tiff->empty()) {
                picture = PicturePicker::readFitted(QByteArray(
                    reinterpret_cast<const char*>(tiff->data()), qsizetype(tiff->size())));
            }
            ui.imageView->setImage(picture);
            m_filePath = QFileInfo(path).absoluteFilePath();
            markSaved();
            updateTitle();
            showStatus(brindova2AppDelegate::openedSentence(m_filePath, !tiff || tiff->empty() ||
                                                                            !picture.isNull()));
            const double share = realtimeShare(
                *entry->project(), entry->text(LibraryEntry::kMixKey).value_or(std::string()),
                stk::Stk::sampleRate());
            if (share > kRealtimeShareLimit) {
                showStatus(soundstatus::tooHeavy(view().tracks().size(), share));
            }
            return true;
        }
    }
    showStatus(brindova2AppDelegate::openFailedSentence(path, why));
    return false;
}

bool Application::save() {
    return m_filePath.isEmpty() ? saveAs() : saveTo(m_filePath);
}

bool Application::saveAs() {
    QString path =
        QFileDialog::getSaveFileName(&m_window, QObject::tr("Save the project"), m_filePath,
                                     kProjectFilter, nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        return false;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + QLatin1String(projectfile::kExtension);
    }
    return saveTo(path);
}

bool Application::saveTo(const QString& path) {
    QString why;
    const bool wasThere = QFileInfo::exists(path);
    if (!projectfile::write(path, m_delegate.currentEntry(), &why)) {
        showStatus(brindova2AppDelegate::saveFailedSentence(path, why, wasThere));
        return false;
    }
    m_filePath = QFileInfo(path).absoluteFilePath();
    markSaved();
    updateTitle();
    showStatus(brindova2AppDelegate::savedSentence(m_filePath));
    return true;
}

void Application::exportWithDialog() {
    if (exporting()) {
        showStatus(QObject::tr("An export is still running."));
        return;
    }
    QStringList filters;
    for (const SoundChoice& choice : kSoundChoices) {
        filters << choice.filter;
    }
    QString chosenFilter;
    const QString base =
        m_filePath.isEmpty() ? QString() : QFileInfo(m_filePath).completeBaseName() + ".wav";
    QString path = QFileDialog::getSaveFileName(&m_window, QObject::tr("Export the project"), base,
                                                filters.join(QStringLiteral(";;")), &chosenFilter,
                                                QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        return;
    }
    bool pcm24 = false;
    for (const SoundChoice& choice : kSoundChoices) {
        if (choice.filter == chosenFilter) {
            if (QFileInfo(path).suffix().isEmpty()) {
                path += QLatin1Char('.') + choice.extension;
            }
            pcm24 = choice.pcm24;
        }
    }
    exportTo(path, pcm24);
}

void Application::exportTo(const QString& path, bool pcm24) {
    if (exporting()) {
        showStatus(QObject::tr("An export is still running."));
        return;
    }
    const auto format = soundFormatFor(filename::toStdBytes(path));
    if (!format) {
        showStatus(QObject::tr("Cannot export to %1: the name must end in .wav, .flac or .ogg.")
                       .arg(path));
        return;
    }
    const double rate = stk::Stk::sampleRate();
    std::string why;
    // The export plays its own copy, read back from the archive text with
    // the live mix beside it, so the live tracks and their playheads are
    // never touched.
    auto render = OfflineRender::fromArchive(view().projectArchive().toStdString(),
                                             trackmix::write(view().tracks()),
                                             OfflineRender::kDefaultPasses, rate, &why);
    if (!render) {
        showStatus(
            QObject::tr("The project could not be exported: %1").arg(QString::fromStdString(why)));
        return;
    }
    const SoundFormat chosen =
        *format == SoundFormat::WavFloat32 && pcm24 ? SoundFormat::WavPcm24 : *format;
    m_export = std::make_unique<ExportJob>(std::move(render),
                                           filename::toStdBytes(QFileInfo(path).absoluteFilePath()),
                                           chosen, int(rate));
    m_exportProgress->setValue(0);
    m_exportClock.start();
    m_exportWatch.start();
    showStatus(QObject::tr("Exporting to %1...").arg(path));
}

void Application::cancelExport() {
    if (m_export != nullptr) {
        m_export->cancel();
    }
}

void Application::watchExport() {
    if (m_export == nullptr) {
        m_exportWatch.stop();
        return;
    }
    if (!m_export->finished()) {
        if (m_exportClock.elapsed() >= kExportMomentMs) {
            m_exportProgress->show();
            m_exportCancel->show();
        }
        m_exportProgress->setValue(int(m_export->progress() * 1000.0));
        return;
    }
    m_exportWatch.stop();
    m_exportProgress->hide();
    m_exportCancel->hide();
    const QString path = filename::fromBytes(QByteArray::fromStdString(m_export->path()));
    const ExportResult result = m_export->result();
    m_export.reset();
    switch (result.outcome) {
    case ExportResult::Outcome::Written:
        showStatus(QObject::tr("Exported to %1.").arg(path));
        break;
    case ExportResult::Outcome::Cancelled:
        showStatus(QObject::tr("Export cancelled; no file was written."));
        break;
    case ExportResult::Outcome::CannotWrite:
        showStatus(QObject::tr("The export could not be written to %1: %2")
                       .arg(path, QString::fromStdString(result.detail)));
        break;
    case ExportResult::Outcome::TooLong:
    case ExportResult::Outcome::NoRoom: {
        QString sentence = exportFailure(path, result);
        sentence[0] = sentence[0].toUpper();
        showStatus(sentence + '.');
        break;
    }
    }
}
