#pragma once

// The gatekeeper of the project archive reader: checks a text against the
// exact token grammar of the archive format and the notes against
// what the instruments can play, before Boost.Serialization sees the text.
//
// The archive library trusts its input: class ids that skip a number or are
// negative crash it, an object id that refers back to an object of another
// type corrupts memory, a huge count exhausts memory, and a sign turns a
// negative number into a huge unsigned one. So the one shape the writer
// makes is spelled out here, token by token, and everything else is refused.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a checked text holds, in archive order: enough to confirm afterwards
// that the archive library read exactly what was checked.
struct ArchiveOutline {
    struct TrackEntry {
        unsigned int duration;
        unsigned int instrumentID;
        std::size_t numNotes; // its notes follow those of the tracks before it
    };
    struct NoteEntry {
        unsigned int startTime;
        unsigned int stopTime;
        double frequency;
        double amplitude;
    };
    unsigned int libraryVersion = 0;
    std::vector<TrackEntry> tracks;
    std::vector<NoteEntry> notes;
};

class ArchiveValidator {
public:
    // Library versions whose archives have this token shape: from 4, the
    // first to store an item version with every collection, to the version
    // of the library in use, the newest it reads.
    static constexpr unsigned int kOldestLibraryVersion = 4;

    // The text is not copied; it must outlive the validator. Its size is the
    // caller's to cap (kMaxProjectArchiveSize); check() is called once.
    explicit ArchiveValidator(std::string_view text) : m_text(text) {}

    // Walks the whole text. true and the outline filled when it is a project
    // archive of exactly the format's grammar whose tracks and notes are
    // playable; false at the first thing that is not, with why() saying what.
    bool check(ArchiveOutline& outline);
    const char* why() const { return m_why; }

private:
    bool fail(const char* why);
    bool header(ArchiveOutline& outline);
    bool track(ArchiveOutline& outline, bool first);
    bool note(ArchiveOutline& outline);
    bool classAppearance(std::string_view classId, bool first);
    bool objectId();
    bool count(std::size_t& value);

    bool nextToken(std::string_view& token);
    bool literal(std::string_view expected, const char* why);
    bool unsignedNumber(unsigned long long max, unsigned long long& value);
    bool unsignedInt(unsigned int& value);
    bool realNumber(double& value);
    bool onlySpaceLeft();

    std::string_view m_text;
    std::size_t m_position = 0;
    unsigned long long m_nextObjectId = 0;
    bool m_noteClassSeen = false;
    const char* m_why = nullptr;
};
