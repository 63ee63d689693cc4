#include "app/ExportCommand.h"

#include "app/ProjectFile.h"
#include "audio/ExportJob.h"
#include "audio/Instruments.h"

#include <QCoreApplication>
#include <QDir>

#include <stk/Stk.h>

namespace {

int refuse(QTextStream& err, const QString& sentence) {
    err << "brindova: " << sentence << Qt::endl;
    return 1;
}

} // namespace

int runExportCommand(const CommandLine& line, QTextStream& err) {
    const auto format = soundFormatFor(line.exportPath.toStdString());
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
    const QString rawwaves =
        QDir(QCoreApplication::applicationDirPath() + "/../share/brindova/rawwaves/")
            .absolutePath() +
        '/';
    instruments::prepare(rawwaves.toStdString());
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
    const SoundFormat chosen =
        *format == SoundFormat::WavFloat32 && line.pcm24 ? SoundFormat::WavPcm24 : *format;
    const ExportResult result =
        exportToFile(*render, line.exportPath.toStdString(), chosen, int(rate));
    if (result.outcome != ExportResult::Outcome::Written) {
        return refuse(err, QCoreApplication::translate("ExportCommand", "cannot write %1: %2.")
                               .arg(line.exportPath, QString::fromStdString(result.detail)));
    }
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
