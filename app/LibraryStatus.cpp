/*
 * Turns outcome structs and plain values into translated text, without touching the disk or
 * keeping any state. Text passes through the local translation helper first and takes its values
 * afterwards, so a translation may reorder the placeholders. The phrase for a library problem is a
 * fragment, with no capital or final period, which the load and share sentences set in brackets or
 * after a colon. Titles go through one quoting helper, so an untitled project reads the same
 * wherever it is named.
 */
#include "app/LibraryStatus.h"

#include "library/LibraryEntry.h"
#include "library/SharedLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace librarystatus {

namespace {

// The fixed context must match the one in the translation files; with no translation found, Qt
// hands back the text itself.
QString tr(const char* text) {
    return QCoreApplication::translate("librarystatus", text);
}

QString quotedTitle(const QString& title) {
    return title.isEmpty() ? tr("the untitled project")
                           : QStringLiteral("\u201c%1\u201d").arg(title);
}

// For a title that opens a sentence: "the untitled project" becomes "The untitled project". A
// quoted title starts with the quotation mark, which has no upper case, so the performer's own
// spelling stays as typed.
QString capitalized(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

LibraryEntry::InfoParts parts(const QString& info) {
    return LibraryEntry::splitInfo(info.toStdString());
}

} // namespace

QString problemPhrase(const LibraryProblem& problem) {
    using Kind = LibraryProblem::Kind;
    // There is no default case: a Kind added without its own case falls out to the empty string,
    // and the calling sentence would show empty brackets.
    switch (problem.kind) {
    case Kind::None:
        break;
    case Kind::Refused:
        switch (problem.refusal) {
        // A refusal that carries no reason takes the general wording, so the phrase is not empty.
        case PlistRefusal::None:
        case PlistRefusal::NotAPropertyList:
            return tr("it is not a property list");
        case PlistRefusal::WrongRoot:
            return tr("it holds no list of entries");
        case PlistRefusal::TooDeep:
            return tr("it is nested too deeply");
        case PlistRefusal::TooLarge:
            return tr("it holds more than a library can");
        case PlistRefusal::Unwritable:
            return tr("it holds values that writing it back would change");
        }
        break;
    case Kind::NotAFile:
        return tr("it is not a regular file");
    case Kind::TooLarge:
        // Shifting by 20 divides by 1,048,576, rounding down: a limit of 3,145,728 bytes would
        // read as 3 MB.
        return tr("it is larger than %1 MB").arg(SharedLibrary::kMaxBytes >> 20);
    case Kind::System:
        return problem.systemError;
    case Kind::NoSpace:
        return tr("the disk is full");
    case Kind::Locked:
        return tr("another window kept the library locked");
    case Kind::NoLock:
        return tr("no lock could be made beside the library file");
    case Kind::KeptUnreadable:
        return tr("the library file could not be read and is left as it is");
    case Kind::WouldChange:
        // Without a key there is nothing to quote, so only the entry is named. Rows count from 0
        // and the sentence from 1: row 0 is entry 1.
        if (problem.unwritable.key.empty()) {
            return tr("entry %1 of the library file holds a value the file cannot keep when "
                      "written again, so the file is left as it is")
                .arg(problem.unwritable.row + 1);
        }
        // The number is filled in before the key, so a key that itself contains "%1" goes in last
        // and is not scanned for placeholders again.
        return tr("entry %1 of the library file holds a value under \u201c%2\u201d that the file "
                  "cannot keep when written again, so the file is left as it is")
            .arg(problem.unwritable.row + 1)
            .arg(QString::fromUtf8(problem.unwritable.key.data(),
                                   qsizetype(problem.unwritable.key.size())));
    case Kind::NotPermitted:
        return tr("this user may not read it: %1").arg(problem.systemError);
    case Kind::WouldBeTooLarge:
        return tr("the library would be larger than %1 MB, more than it can read back")
            .arg(SharedLibrary::kMaxBytes >> 20);
    }
    return QString();
}

QString loadSentence(const LibraryLoad& load) {
    switch (load.outcome) {
    case LibraryLoad::Outcome::Missing:
    case LibraryLoad::Outcome::Read:
        break;
    case LibraryLoad::Outcome::MovedAside:
        return tr("The library could not be read (%1); it was moved to %2 and starts empty.")
            .arg(problemPhrase(load.problem), QFileInfo(load.movedAsidePath).fileName());
    case LibraryLoad::Outcome::Kept:
        // A move error is present only when a move was tried and failed; something that is not a
        // regular file arrives here without one and gets the shorter sentence.
        if (!load.moveError.isEmpty()) {
            return tr("The library could not be read (%1) nor moved aside (%2); shares will "
                      "not be saved.")
                .arg(problemPhrase(load.problem), load.moveError);
        }
        return tr("The library could not be read (%1); shares will not be saved.")
            .arg(problemPhrase(load.problem));
    }
    return QString();
}

QString shareSentence(const QString& title, const LibraryShare& share) {
    // This kind and the next are tested before the general failure, whose sentence promises that
    // the next Share will write the entry. Neither of these can promise that.
    if (!share.written && share.problem.kind == LibraryProblem::Kind::WouldChange) {
        // Both values go in through one call, which replaces them in a single pass: a title such
        // as "Mix %2" keeps its "%2" instead of receiving the problem phrase.
        return tr("%1 is kept here but not shared: %2.")
            .arg(capitalized(quotedTitle(title)), problemPhrase(share.problem));
    }
    if (!share.written && share.problem.kind == LibraryProblem::Kind::WouldBeTooLarge) {
        return tr("%1 was not shared: %2; it stays in this window only.")
            .arg(capitalized(quotedTitle(title)), problemPhrase(share.problem));
    }
    if (!share.written) {
        return tr("%1 could not be saved (%2); it is kept here and will be written with the "
                  "next Share.")
            .arg(capitalized(quotedTitle(title)), problemPhrase(share.problem));
    }
    if (!share.movedAsidePath.isEmpty()) {
        return tr("Shared %1; the unreadable library file was moved to %2.")
            .arg(quotedTitle(title), QFileInfo(share.movedAsidePath).fileName());
    }
    return tr("Shared %1.").arg(quotedTitle(title));
}

QString savedSentence(const QString& path) {
    return tr("Saved to %1.").arg(path);
}

// The caller supplies whether a file was there, since nothing is looked up here. The first wording
// relies on a failed write leaving the old file intact.
QString saveFailedSentence(const QString& path, const QString& why, bool fileWasThere) {
    if (fileWasThere) {
        return tr("The project could not be saved to %1 (%2); the file there is as it was.")
            .arg(path, why);
    }
    return tr("The project could not be saved to %1 (%2); nothing was written.").arg(path, why);
}

QString openedSentence(const QString& path, bool pictureRead, bool mixRead) {
    // The path is filled in before the clauses are joined on, so percent signs in it do no harm.
    // With both flags false both clauses follow, picture first, and the period comes last.
    QString sentence = tr("Opened %1").arg(path);
    if (!pictureRead) {
        sentence += tr("; its picture could not be read and is left out");
    }
    if (!mixRead) {
        sentence += tr("; its mix could not be read: every track at 0 dB");
    }
    return sentence + '.';
}

QString openFailedSentence(const QString& path, const QString& why) {
    return tr("The project file %1 could not be opened: %2").arg(path, why);
}

QString loadedSentence(const QString& info) {
    const LibraryEntry::InfoParts split = parts(info);
    const QString title = QString::fromStdString(split.title);
    // An entry without a name drops the "by" part.
    if (split.name.empty()) {
        return tr("Loaded %1.").arg(quotedTitle(title));
    }
    return tr("Loaded %1 by %2.").arg(quotedTitle(title), QString::fromStdString(split.name));
}

QString loadStep(const QString& title) {
    return tr("Load of %1").arg(quotedTitle(title));
}

// The period is added here, so the reason should come without one.
QString refusedSentence(const QString& info, const QString& why) {
    return tr("%1 could not be loaded: %2.")
        .arg(capitalized(quotedTitle(QString::fromStdString(parts(info).title))), why);
}

QString noProject() {
    return tr("This entry holds no project.");
}

QString notAPicture() {
    return tr("That file is not a picture.");
}

QString pictureChosen() {
    return tr("The picture goes with the next Share.");
}

} // namespace librarystatus
