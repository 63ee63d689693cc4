/*
 * Renders a project file to a sound file and turns the outcome into an exit code and messages on
 * err. runExportCommand settles the format from the name, reads the project, prepares the
 * instruments and the sound font, builds an OfflineRender and hands it to exportToFile. What makes
 * the export impossible goes through refuse() and returns 1; what only costs some sound, such as
 * an unreadable font, is a warning and the work goes on. A signal reaches the running export
 * through g_stop, and g_signal keeps its number for the end.
 */
#include "app/ExportCommand.h"

#include "app/FileName.h"
#include "app/ProjectFile.h"
#include "app/SoundFontChoice.h"
#include "app/TimingSettings.h"
#include "audio/ExportJob.h"
#include "audio/Instruments.h"
#include "model/ProjectArchive.h"
#include "model/Tempo.h"
#include "model/Track.h"
#include "model/TrackList.h"
#include "model/TrackMix.h"

#include <QCoreApplication>
#include <QDir>

#include <stk/Stk.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>

namespace {

// Returns the exit code so that a caller can write `return refuse(...)`; Qt::endl also flushes, so
// the line is out before the program ends.
int refuse(QTextStream& err, const QString& sentence) {
    err << "brindova: " << sentence << Qt::endl;
    return 1;
}

// Whether a track of the project plays from the sound font, which is then read.
bool usesSoundFont(const std::string& archive) {
    // An archive that does not read counts as using no font. It is not reported here:
    // OfflineRender::fromArchive reads the same text later and gives the reason.
    const TrackList tracks = readProjectArchive(archive, nullptr);
    if (!tracks) {
        return false;
    }
    return std::any_of(tracks->begin(), tracks->end(), [](const Track* track) {
        return instruments::fromSoundFont(track->instrumentID());
    });
}

// Decimal gigabytes with one decimal place: 4294967296 bytes become "4.3".
QString gigabytes(std::uint64_t bytes) {
    return QString::number(double(bytes) / 1e9, 'f', 1);
}

// Set from the signal handler, which does nothing else: the export stops at
// its next block and cleans up as a cancelled one does.
std::atomic<bool> g_stop{false};
// The type the language allows a signal handler to write to as a plain global. It means something
// only once g_stop is set.
volatile std::sig_atomic_t g_signal = 0;
// A handler may touch an atomic only if it is lock-free; one with a lock inside could hang when
// the signal lands while that lock is held.
static_assert(std::atomic<bool>::is_always_lock_free);

// The number goes in before the flag, because runExportCommand reads it once the export reports
// that it was cancelled.
extern "C" void stopExport(int signal) {
    g_signal = signal;
    g_stop.store(true, std::memory_order_relaxed);
}

// SIGINT and SIGTERM stop the export for as long as this lives.
class StopOnSignals {
public:
    StopOnSignals() {
        struct sigaction action {};
        action.sa_handler = stopExport;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART many system calls interrupted by the signal carry on instead of failing
        // with EINTR, so a stop is less likely to look like a read or write error.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            // The handling found here is kept, at the same index as its signal, for the destructor
            // to put back.
            sigaction(kSignals[i], &action, &m_before[i]);
        }
    }
    ~StopOnSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &m_before[i], nullptr);
        }
    }
    // A copy would put the old handling back a second time, possibly while the other object still
    // needs its own.
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    static constexpr std::array<int, 2> kSignals{SIGINT, SIGTERM};
    std::array<struct sigaction, 2> m_before{};
};

} // namespace

QString exportFailure(const QString& path, const ExportResult& result) {
    switch (result.outcome) {
    // Neither of these is a failure and callers do not pass them; they are listed so that the
    // switch names each outcome.
    case ExportResult::Outcome::Written:
    case ExportResult::Outcome::Cancelled:
        break;
    case ExportResult::Outcome::TooLong:
        return QCoreApplication::translate(
                   "ExportCommand", "cannot write %1: it would take %2 GB and a WAV file holds at "
                                    "most 4.3 GB; export to .flac or fewer passes")
            .arg(path, gigabytes(result.bytes));
    case ExportResult::Outcome::NoRoom:
        return QCoreApplication::translate(
                   "ExportCommand",
                   "cannot write %1: it may take %2 GB and its disk has %3 GB free")
            .arg(path, gigabytes(result.bytes), gigabytes(result.freeBytes));
    case ExportResult::Outcome::CannotWrite:
        break;
    }
    return QCoreApplication::translate("ExportCommand", "cannot write %1: %2")
        .arg(path, QString::fromStdString(result.detail));
}

int runExportCommand(const CommandLine& line, QTextStream& err) {
    // Comes first so that it covers the whole run. A signal during the reading only sets the flag,
    // which takes effect when exportToFile is given it.
    const StopOnSignals stopper;
    const std::string target = filename::toStdBytes(line.exportPath);
    const auto format = soundFormatFor(target);
    if (!format) {
        return refuse(err, QCoreApplication::translate(
                               "ExportCommand",
                               "cannot export to %1: the name must end in .wav, .flac or .ogg.")
                               .arg(line.exportPath));
    }
    QString why;
    const auto entry = projectfile::read(line.projectFile, &why);
    if (!entry) {
        return refuse(err, QCoreApplication::translate("ExportCommand",
                                                       "cannot read the project file %1: %2.")
                               .arg(line.projectFile, why));
    }
    // A trial read for the sake of the warning: the empty argument gives it no tracks to change.
    // The mix text itself goes to the render further down.
    const auto mix = entry->text(LibraryEntry::kMixKey);
    if (mix && !trackmix::apply(*mix, {})) {
        err << "brindova: "
            << QCoreApplication::translate("ExportCommand",
                                           "%1: its mix could not be read: every track at 0 dB")
                   .arg(line.projectFile)
            << Qt::endl;
    }
    // Found from the program's own place: a program in /opt/x/bin gives
    // /opt/x/share/brindova/rawwaves/. absolutePath() drops the final slash, so it is added again.
    const QString rawwaves =
        QDir(QCoreApplication::applicationDirPath() + "/../share/brindova/rawwaves/")
            .absolutePath() +
        '/';
    instruments::prepare(filename::toStdBytes(rawwaves));
    if (usesSoundFont(*entry->project())) {
        // Read here and now: an export has nothing else to do meanwhile.
        const QString path = soundfontchoice::chosen(line);
        // This first value is the reason shown when no font is chosen, as load() is then not
        // called.
        std::string reason = "none is installed";
        std::shared_ptr<const SoundFont> font =
            path.isEmpty() ? nullptr : SoundFont::load(filename::toStdBytes(path), reason);
        if (font == nullptr) {
            err << QCoreApplication::translate("ExportCommand",
                                               "The sound font %1 cannot be read (%2): the "
                                               "General MIDI tracks are silent")
                       .arg(path, QString::fromStdString(reason))
                << '\n';
            err.flush();
        }
        // Also passed on when null, after the warning; the export continues and can still return
        // 0.
        instruments::setSoundFont(std::move(font));
    }
    const double rate = stk::Stk::sampleRate();
    std::string refused;
    // No mix, or one that does not read: 0 dB, unmuted, as the window opens it.
    auto render = OfflineRender::fromArchive(
        *entry->project(), entry->text(LibraryEntry::kMixKey).value_or(std::string()), line.passes,
        rate, &refused);
    if (!render) {
        return refuse(err, QCoreApplication::translate("ExportCommand",
                                                       "cannot read the project file %1: %2.")
                               .arg(line.projectFile, QString::fromStdString(refused)));
    }
    if (line.click) {
        // front() must not be called on an empty list, so a project without tracks passes a length
        // of 0.
        const tempo::ProjectTempo timing = tempo::stored(
            entry->real(LibraryEntry::kTempoKey), entry->integer(LibraryEntry::kBeatsKey),
            render->tracks().empty() ? 0 : render->tracks().front()->duration(), rate);
        render->addClick(tempo::loopFrames(timing.bpm, timing.beats, rate), timing.beats,
                         TimingSettings::remembered().clickLevelDb, rate);
    }
    // pcm24 matters only for WAV; with a .flac or .ogg name it changes nothing.
    const SoundFormat chosen =
        *format == SoundFormat::WavFloat32 && line.pcm24 ? SoundFormat::WavPcm24 : *format;
    const ExportResult result = exportToFile(*render, target, chosen, int(rate), &g_stop);
    if (result.outcome == ExportResult::Outcome::Cancelled) {
        // The part is gone with the writer; now end as the signal would have.
        render.reset();
        const int signal = g_signal;
        // stopExport is still installed while stopper lives, so the default action has to be set
        // before raising, or the signal would only set the flag again. Raising normally ends the
        // process without running destructors, hence the explicit reset above. The return is for a
        // raise that comes back: SIGINT, 2, gives 130.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal;
    }
    if (result.outcome != ExportResult::Outcome::Written) {
        return refuse(err, exportFailure(line.exportPath, result) + '.');
    }
    // Asked after the export, when the drum notes have been played. Missing samples are reported
    // but the file counts as written, so the exit code stays 0.
    if (const auto missing = instruments::takeMissingDrumSamples()) {
        QStringList files;
        for (const std::string& file : missing->files) {
            files << QString::fromStdString(file);
        }
        err << QCoreApplication::translate("ExportCommand",
                                           "Drum sounds missing: %1 — drum notes are skipped")
                   .arg(files.join(", "))
            << '\n';
        err.flush();
    }
    return 0;
}
