/*
 * Reads and writes a single library entry as a file of its own, turning each failure into a short
 * phrase. read goes from raw bytes to a parsed entry and then requires a project in it; write
 * serializes the entry, checks its size and only then touches the disk. Both report through fail,
 * with problemPhrase and refusalPhrase choosing most of the wording.
 */
#include "app/ProjectFile.h"

#include "app/LibraryFile.h"

#include <string>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace projectfile {

namespace {

// Returns false every time, so write can set the reason and leave in one statement; a null `why`
// drops the text.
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
    // Reached by the cases that break, for which no closer reason is given.
    return QStringLiteral("it is not a property list holding one project");
}

// The file's own facts in a few words, for the sentence around them.
QString problemPhrase(const LibraryProblem& problem) {
    using Kind = LibraryProblem::Kind;
    switch (problem.kind) {
    case Kind::NotAFile:
        return QStringLiteral("it is not a regular file");
    case Kind::TooLarge:
        return refusalPhrase(PlistRefusal::TooLarge);
    case Kind::WouldBeTooLarge:
        // Shifting right by 20 turns bytes into whole binary megabytes: 3,145,728 bytes would read
        // as 3.
        return QStringLiteral("the file would be larger than %1 MB, more than can be opened again")
            .arg(plistshape::kMaxBytes >> 20);
    case Kind::NoSpace:
        return QStringLiteral("the disk is full");
    case Kind::Refused:
        return refusalPhrase(problem.refusal);
    case Kind::NotPermitted:
    case Kind::System:
    case Kind::None:
    case Kind::Locked:
    case Kind::NoLock:
    case Kind::KeptUnreadable:
    case Kind::WouldChange: // a library's share only
        break;
    }
    // The kinds without a phrase of their own use the system's error text carried in the problem.
    return problem.systemError;
}

} // namespace

std::optional<LibraryEntry> read(const QString& path, QString* why) {
    std::string bytes;
    LibraryProblem problem;
    // The size cap goes into the reader, so the bytes that reach the parser are within it.
    switch (readRegularFile(path, plistshape::kMaxBytes, &bytes, &problem)) {
    case FileFound::Read:
        break;
    case FileFound::Missing:
        fail(why, QStringLiteral("there is no such file"));
        return std::nullopt;
    case FileFound::Unreadable:
    case FileFound::NotOurs:
        fail(why, problemPhrase(problem));
        return std::nullopt;
    }
    PlistRefusal refusal = PlistRefusal::None;
    auto entry = LibraryEntry::fromBytes(bytes.data(), bytes.size(), &refusal);
    if (!entry) {
        fail(why, refusalPhrase(refusal));
        return std::nullopt;
    }
    // An entry can parse and still lack a project; refusing it here is what lets callers use
    // project() without a check.
    if (!entry->project()) {
        fail(why, QStringLiteral("it holds no project"));
        return std::nullopt;
    }
    return entry;
}

bool write(const QString& path, const LibraryEntry& entry, QString* why) {
    const std::string xml = entry.toXml();
    // An empty string is how toXml reports failure; stopping here keeps an existing file from
    // being replaced with nothing.
    if (xml.empty()) {
        return fail(why, QStringLiteral("the project could not be put into a property list"));
    }
    LibraryProblem problem;
    problem.path = path;
    // A file its own reader refuses would be a project lost at the next open.
    if (xml.size() > plistshape::kMaxBytes) {
        problem.kind = LibraryProblem::Kind::WouldBeTooLarge;
        return fail(why, problemPhrase(problem));
    }
    if (!writeWholeFile(path, xml, &problem)) {
        return fail(why, problemPhrase(problem));
    }
    return true;
}

} // namespace projectfile
