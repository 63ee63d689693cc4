#include "app/LibraryFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <utility>

namespace {

// Gives up on finding a free name for an unreadable file after this many
// tries within the same second.
constexpr int kMaxAsideNames = 100;

} // namespace

LibraryFile::LibraryFile(QString path) : m_path(std::move(path)) {}

LibraryLoad LibraryFile::load() {
    LibraryLoad result;
    m_mayOverwrite = true;
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink()) {
        result.library = std::make_unique<SharedLibrary>();
        return result;
    }

    QString why;
    QFile file(m_path);
    if (info.size() > std::numeric_limits<std::uint32_t>::max()) {
        why = QStringLiteral("it is too large");
    } else if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            why = file.errorString();
        } else {
            result.library =
                SharedLibrary::fromBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (result.library) {
                result.outcome = LibraryLoad::Outcome::Read;
                return result;
            }
            why = QStringLiteral("it is not a property list holding a list");
        }
        file.close();
    }

    result.library = std::make_unique<SharedLibrary>();
    QString moveError;
    result.movedAsidePath = moveAside(&moveError);
    if (!result.movedAsidePath.isEmpty()) {
        result.outcome = LibraryLoad::Outcome::MovedAside;
        result.error =
            QStringLiteral("The library file %1 could not be read (%2). It was moved to %3 "
                           "and the library starts empty.")
                .arg(m_path, why, result.movedAsidePath);
    } else {
        result.outcome = LibraryLoad::Outcome::Kept;
        m_mayOverwrite = false;
        result.error = QStringLiteral("The library file %1 could not be read (%2) nor moved aside "
                                      "(%3). It is left as it is, and Share will not replace it.")
                           .arg(m_path, why, moveError);
    }
    return result;
}

QString LibraryFile::moveAside(QString* why) const {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    QFile file(m_path);
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QFileInfo taken(target);
        if (taken.exists() || taken.isSymLink()) {
            continue;
        }
        // QFile::rename never replaces an existing file, so a name taken in
        // the meantime fails here rather than losing that file.
        if (file.rename(target)) {
            return target;
        }
        *why = file.errorString();
        if (!QFileInfo(target).exists()) {
            return QString();
        }
    }
    if (why->isEmpty()) {
        *why = QStringLiteral("no free name beside it");
    }
    return QString();
}

bool LibraryFile::save(const SharedLibrary& library, QString* why) {
    const auto fail = [&](const QString& text) {
        if (why != nullptr) {
            *why = text;
        }
        return false;
    };
    if (!m_mayOverwrite) {
        return fail(QStringLiteral("The library file %1 could not be read and is kept as it is; "
                                   "the library was not written.")
                        .arg(m_path));
    }
    const std::string xml = library.toXml();
    if (xml.empty()) {
        return fail(QStringLiteral("The library could not be put into a property list."));
    }
    // The old file stays whole until the new one is complete and renamed
    // over it. No direct-write fallback: where the folder refuses a
    // temporary file, writing in place is exactly what must not happen.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(
            QStringLiteral("Cannot write the library file %1: %2").arg(m_path, file.errorString()));
    }
    if (file.write(xml.data(), static_cast<qint64>(xml.size())) !=
        static_cast<qint64>(xml.size())) {
        const QString error = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("Cannot write the library file %1: %2").arg(m_path, error));
    }
    if (!file.commit()) {
        return fail(
            QStringLiteral("Cannot write the library file %1: %2").arg(m_path, file.errorString()));
    }
    return true;
}
