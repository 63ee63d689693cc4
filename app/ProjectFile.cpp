#include "app/ProjectFile.h"

#include "app/FileName.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace projectfile {

namespace {

bool fail(QString* why, const QString& text) {
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

QString refusalPhrase(PlistRefusal refusal) {
    switch (refusal) {
    case PlistRefusal::WrongRoot:
        return QStringLiteral("it is a property list, but not one holding one project");
    case PlistRefusal::TooDeep:
        return QStringLiteral("it is nested deeper than any project");
    case PlistRefusal::TooLarge:
        return QStringLiteral("it is larger than any project");
    case PlistRefusal::Unwritable:
        return QStringLiteral("it holds values a property list cannot carry");
    case PlistRefusal::NotAPropertyList:
    case PlistRefusal::None:
        break;
    }
    return QStringLiteral("it is not a property list holding one project");
}

} // namespace

std::optional<LibraryEntry> read(const QString& path, QString* why) {
    // By the name's own bytes, which QFile would not keep.
    const int fd = ::open(filename::toBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(why, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fail(why, QStringLiteral("it is not a file"));
        return std::nullopt;
    }
    if (info.st_size > off_t(plistshape::kMaxBytes)) {
        fail(why, refusalPhrase(PlistRefusal::TooLarge));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(why, file.errorString());
        return std::nullopt;
    }
    PlistRefusal refusal = PlistRefusal::None;
    auto entry = LibraryEntry::fromBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                         &refusal);
    if (!entry) {
        fail(why, refusalPhrase(refusal));
        return std::nullopt;
    }
    if (!entry->project()) {
        fail(why, QStringLiteral("it holds no project"));
        return std::nullopt;
    }
    return entry;
}

bool write(const QString& path, const LibraryEntry& entry, QString* why) {
    const std::string xml = entry.toXml();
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
