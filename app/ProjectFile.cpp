#include "app/ProjectFile.h"

#include "library/SharedLibrary.h"
#include "model/ProjectArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace projectfile {

namespace {

bool fail(QString* why, const QString& text) {
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

} // namespace

std::optional<ProjectEntry> read(const QString& path, QString* why) {
    QFile file(path);
    // An entry holds an archive and a picture; far less than this.
    if (QFileInfo(path).size() > qint64(2 * kMaxProjectArchiveSize)) {
        fail(why, QStringLiteral("it is too large"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(why, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(why, file.errorString());
        return std::nullopt;
    }
    const auto entry =
        SharedLibrary::fromEntryBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!entry) {
        fail(why, QStringLiteral("it is not a property list holding one project"));
        return std::nullopt;
    }
    auto project = entry->project(0);
    if (!project) {
        fail(why, QStringLiteral("it holds no project"));
        return std::nullopt;
    }
    ProjectEntry read;
    read.project = std::move(*project);
    read.info = entry->info(0).value_or(std::string());
    read.image = entry->image(0).value_or(std::vector<std::uint8_t>());
    return read;
}

bool write(const QString& path, const ProjectEntry& entry, QString* why) {
    SharedLibrary one;
    one.insertFront(entry.project, entry.info, entry.image.empty() ? nullptr : &entry.image);
    const std::string xml = one.entryXml(0);
    if (xml.empty()) {
        return fail(why, QStringLiteral("the project could not be put into a property list"));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(xml.data(), qint64(xml.size())) != qint64(xml.size())) {
        const QString error = file.errorString();
        file.cancelWriting();
        return fail(why, error);
    }
    if (!file.commit()) {
        return fail(why, file.errorString());
    }
    return true;
}

} // namespace projectfile
