#pragma once

// The performer's sentences about the library of shared projects and its
// entries, made from the facts the library file and the view report.

#include "app/LibraryFile.h"

#include <QString>

namespace librarystatus {

// What kept the library file from being read or written: "the disk is full"
QString problemPhrase(const LibraryProblem& problem);
// Empty when the library read as it is (or there was none yet).
QString loadSentence(const LibraryLoad& load);
// "Shared “Song”." or why it is only kept here
QString shareSentence(const QString& title, const LibraryShare& share);
// Project files (Ctrl+S, Ctrl+O): `why` is the file's reason.
QString savedSentence(const QString& path);
QString saveFailedSentence(const QString& path, const QString& why, bool fileWasThere);
// "Opened <path>." and what of it could not be read
QString openedSentence(const QString& path, bool pictureRead, bool mixRead);
QString openFailedSentence(const QString& path, const QString& why);
// "Loaded “Song” by Ann."
QString loadedSentence(const QString& info);
// "Load of “Song”", as an undo names the step
QString loadStep(const QString& title);
// "“Song” could not be loaded: <why>."
QString refusedSentence(const QString& info, const QString& why);
// "This entry holds no project."
QString noProject();
// "That file is not a picture."
QString notAPicture();
// "The picture goes with the next Share."
QString pictureChosen();

} // namespace librarystatus
