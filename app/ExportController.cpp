/*
 * Runs exports from the window, one at a time, while the window stays usable. exportWithDialog
 * asks for a name and a kind of file and passes them to exportTo, which makes a separate render of
 * the project, hands it to an ExportJob and starts the timer. From then on watch() polls the job,
 * moves the progress bar and, once the job has finished, takes its result, drops it and tells the
 * performer. Cancelling goes the same way: the job is asked to stop and watch() reports the end.
 */
#include "app/ExportController.h"

#include "app/BV2OpenGLView.h"
#include "app/ExportCommand.h"
#include "app/FileName.h"
#include "app/MainWindow.h"
#include "app/ProjectDocument.h"
#include "app/brindova2AppDelegate.h"
#include "audio/ExportJob.h"
#include "audio/OfflineRender.h"
#include "model/TrackMix.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <stk/Stk.h>

namespace {

constexpr int kWatchMs = 50;
// An export quicker than this finishes before any progress bar would be seen.
constexpr int kMomentMs = 300;

// One line of the dialog's file types. The two WAV kinds share an extension, so the name alone
// cannot tell them apart and pcm24 has to travel beside it.
struct SoundChoice {
    QString filter;
    QString extension;
    bool pcm24;
};
// The order here is the order in the dialog. The first entry is the one selected at the start, in
// keeping with the .wav name that is suggested.
const SoundChoice kSoundChoices[] = {
    {QObject::tr("WAV, 32-bit float (*.wav)"), QStringLiteral("wav"), false},
    {QObject::tr("WAV, 24-bit (*.wav)"), QStringLiteral("wav"), true},
    {QObject::tr("FLAC (*.flac)"), QStringLiteral("flac"), false},
    {QObject::tr("Ogg Vorbis (*.ogg)"), QStringLiteral("ogg"), false},
};

} // namespace

// Builds the progress bar and the Cancel button once and hides them between exports. The status
// bar is their parent and deletes them.
ExportController::ExportController(MainWindow& window, brindova2AppDelegate& delegate,
                                   const ProjectDocument& document)
    : m_window(window), m_delegate(delegate), m_document(document) {
    QStatusBar* statusBar = m_window.statusBar();
    m_progress = new QProgressBar(statusBar);
    // Steps of a tenth of a percent, matching the factor of 1000 in watch(); %p in the format
    // still shows whole percents.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(200);
    m_progress->setFormat(QObject::tr("Exporting %p%"));
    m_cancel = new QPushButton(QObject::tr("Cancel"), statusBar);
    m_cancel->setFocusPolicy(Qt::NoFocus); // the keys stay the performer's
    statusBar->addPermanentWidget(m_progress);
    statusBar->addPermanentWidget(m_cancel);
    m_progress->hide();
    m_cancel->hide();
    QObject::connect(m_cancel, &QPushButton::clicked, &m_window, [this] { cancel(); });
    m_watch.setInterval(kWatchMs);
    QObject::connect(&m_watch, &QTimer::timeout, &m_window, [this] { watch(); });
}

// Drops the job before the other members go, whatever order they are declared in.
ExportController::~ExportController() {
    m_job.reset();
}

void ExportController::exportWithDialog() {
    if (exporting()) {
        m_delegate.showStatus(QObject::tr("An export is still running."));
        return;
    }
    QStringList filters;
    for (const SoundChoice& choice : kSoundChoices) {
        filters << choice.filter;
    }
    QString chosenFilter;
    // completeBaseName() cuts only the last suffix, so a project "song.v2.abc" suggests
    // "song.v2.wav".
    const QString& filePath = m_document.filePath();
    // Beside the project's file and named after it, not wherever the program
    // was started from.
    const QString base =
        filePath.isEmpty()
            ? QDir::home().filePath(QObject::tr("Untitled") + ".wav")
            : QFileInfo(filePath).dir().filePath(QFileInfo(filePath).completeBaseName() + ".wav");
    // chosenFilter receives the text of the selected filter, which the loop below compares with
    // the table to find the kind of file.
    QString path = QFileDialog::getSaveFileName(&m_window, QObject::tr("Export the project"), base,
                                                filters.join(QStringLiteral(";;")), &chosenFilter,
                                                QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        return;
    }
    bool pcm24 = false;
    // The extension is added only to a name without one: "take" with the FLAC filter becomes
    // "take.flac", while "take.mp3" stays as typed and is left for exportTo to refuse.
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

void ExportController::exportTo(const QString& path, bool pcm24) {
    // Tested here as well as before the dialog, because the assignment to m_job below would
    // destroy a job that is still running.
    if (exporting()) {
        m_delegate.showStatus(QObject::tr("An export is still running."));
        return;
    }
    const auto format = soundFormatFor(filename::toStdBytes(path));
    if (!format) {
        m_delegate.showStatus(
            QObject::tr("Cannot export to %1: the name must end in .wav, .flac or .ogg.")
                .arg(path));
        return;
    }
    const double rate = stk::Stk::sampleRate();
    std::string why;
    // The export plays its own copy, read back from the archive text with
    // the live mix beside it, so the live tracks and their playheads are
    // never touched.
    BV2OpenGLView& view = *m_window.ui().brindova;
    auto render = OfflineRender::fromArchive(view.projectArchive().toStdString(),
                                             trackmix::write(view.tracks()),
                                             OfflineRender::kDefaultPasses, rate, &why);
    if (!render) {
        m_delegate.showStatus(
            QObject::tr("The project could not be exported: %1").arg(QString::fromStdString(why)));
        return;
    }
    const SoundFormat chosen =
        *format == SoundFormat::WavFloat32 && pcm24 ? SoundFormat::WavPcm24 : *format;
    // The path is made absolute now, so a later change of the working directory cannot move the
    // destination. The job takes over the render, which is not used here again.
    m_job = std::make_unique<ExportJob>(std::move(render),
                                        filename::toStdBytes(QFileInfo(path).absoluteFilePath()),
                                        chosen, int(rate));
    m_progress->setValue(0);
    // Started together with the timer: watch() measures from here whether the export has lasted
    // long enough to show the bar.
    m_clock.start();
    m_watch.start();
    m_delegate.showStatus(QObject::tr("Exporting to %1...").arg(path));
}

// Only a request. m_job stays in place until watch() finds it finished, so the message and the
// hiding of the widgets happen there.
void ExportController::cancel() {
    if (m_job != nullptr) {
        m_job->cancel();
    }
}

void ExportController::watch() {
    if (m_job == nullptr) {
        m_watch.stop();
        return;
    }
    if (!m_job->finished()) {
        // The bar and the button appear at the first look after 300 ms. Showing them again at
        // later looks has no effect.
        if (m_clock.elapsed() >= kMomentMs) {
            m_progress->show();
            m_cancel->show();
        }
        // A progress of 0.25 sets the bar to 250 of 1000, shown as 25%.
        m_progress->setValue(int(m_job->progress() * 1000.0));
        return;
    }
    m_watch.stop();
    m_progress->hide();
    m_cancel->hide();
    // The path and the result are copied out first, because both come from the job that is dropped
    // two lines further down.
    const QString path = filename::fromBytes(QByteArray::fromStdString(m_job->path()));
    const ExportResult result = m_job->result();
    m_job.reset();
    switch (result.outcome) {
    case ExportResult::Outcome::Written:
        m_delegate.showStatus(QObject::tr("Exported to %1.").arg(path));
        break;
    case ExportResult::Outcome::Cancelled:
        m_delegate.showStatus(QObject::tr("Export cancelled; no file was written."));
        break;
    case ExportResult::Outcome::CannotWrite:
        m_delegate.showStatus(QObject::tr("The export could not be written to %1: %2")
                                  .arg(path, QString::fromStdString(result.detail)));
        break;
    case ExportResult::Outcome::TooLong:
    case ExportResult::Outcome::NoRoom: {
        QString sentence = exportFailure(path, result);
        // exportFailure begins in lower case, to follow "brindova: " on the command line; in the
        // status line it stands alone, so it gets a capital and a full stop.
        sentence[0] = sentence[0].toUpper();
        m_delegate.showStatus(sentence + '.');
        break;
    }
    }
}
