#include "model/ArchiveValidator.h"

#include "model/NoteFrequency.h"
#include "model/Track.h"

#include <boost/archive/basic_archive.hpp>

#include <charconv>
#include <limits>
#include <system_error>

namespace {

// The header as the library writes it. Its reader takes the signature's
// length, skips exactly one character and reads that many more, so the
// header is matched as one piece rather than as tokens.
constexpr std::string_view kHeader = "22 serialization::archive";

// Longer than any real that a writer makes: 17 or 18 significant digits, a
// sign, a point and an exponent come to 25 characters at most.
constexpr std::size_t kLongestReal = 40;

// The characters the library's reader skips between tokens, in the classic locale.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Written so that a NaN fails them.
bool playableFrequency(double frequency) {
    return frequency >= kLowestNoteFrequency && frequency <= kHighestNoteFrequency;
}
bool playableAmplitude(double amplitude) {
    return amplitude >= 0.0 && amplitude <= 1.0;
}

// One or more digits from `at`; returns the position after them.
std::size_t skipDigits(std::string_view token, std::size_t at) {
    while (at < token.size() && isDigit(token[at])) {
        ++at;
    }
    return at;
}

// [-]digits[.digits][(e|E)[+|-]digits], the digits before the point without
// a leading zero: what printf's g and e conversions write for a finite
// value, and the library's own scientific form.
bool isRealShape(std::string_view token) {
    std::size_t at = token.starts_with('-') ? 1 : 0;
    std::size_t end = skipDigits(token, at);
    if (end == at || (end - at > 1 && token[at] == '0')) {
        return false;
    }
    at = end;
    if (at < token.size() && token[at] == '.') {
        end = skipDigits(token, at + 1);
        if (end == at + 1) {
            return false;
        }
        at = end;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            ++at;
        }
        end = skipDigits(token, at);
        if (end == at) {
            return false;
        }
        at = end;
    }
    return at == token.size();
}

} // namespace

bool ArchiveValidator::check(ArchiveOutline& outline) {
    if (!header(outline)) {
        return false;
    }
    // The root: the track list, class 0 at its first appearance, object 0.
    std::size_t numTracks = 0;
    if (!classAppearance("0", true) || !objectId() || !count(numTracks)) {
        return false;
    }
    for (std::size_t i = 0; i < numTracks; ++i) {
        if (!track(outline, i == 0)) {
            return false;
        }
    }
    return onlySpaceLeft();
}

bool ArchiveValidator::fail(const char* why) {
    m_why = why;
    return false;
}

bool ArchiveValidator::header(ArchiveOutline& outline) {
    if (!m_text.starts_with(kHeader) ||
        (m_text.size() > kHeader.size() && !isSpace(m_text[kHeader.size()]))) {
        return fail("not a project archive");
    }
    m_position = kHeader.size();
    unsigned long long version = 0;
    if (!unsignedNumber(std::numeric_limits<unsigned int>::max(), version)) {
        return false;
    }
    const boost::archive::library_version_type library = boost::archive::BOOST_ARCHIVE_VERSION();
    const unsigned int newest = library;
    if (version > newest) {
        return fail("archive of a newer library version");
    }
    if (version < kOldestLibraryVersion) {
        return fail("archive of an old library version");
    }
    outline.libraryVersion = static_cast<unsigned int>(version);
    return true;
}

bool ArchiveValidator::track(ArchiveOutline& outline, bool first) {
    ArchiveOutline::TrackEntry entry{};
    if (!classAppearance("1", first) || !objectId() || !unsignedInt(entry.duration) ||
        !unsignedInt(entry.instrumentID)) {
        return false;
    }
    // A loop needs at least one frame. Instrument ids without an instrument
    // stay: such a track plays silence, its playhead still moving.
    if (entry.duration == 0) {
        return fail("a track of duration 0");
    }
    // Its note list: the first track brings the type in.
    if (!classAppearance("2", first) || !objectId() || !count(entry.numNotes)) {
        return false;
    }
    if (entry.numNotes > Track::kMaxNotes) {
        return fail("a track of more notes than a track holds");
    }
    outline.tracks.push_back(entry);
    for (std::size_t i = 0; i < entry.numNotes; ++i) {
        if (!note(outline)) {
            return false;
        }
    }
    return true;
}

bool ArchiveValidator::note(ArchiveOutline& outline) {
    ArchiveOutline::NoteEntry entry{};
    // The first note of the archive brings its type in, whichever track holds it.
    if (!classAppearance("3", !m_noteClassSeen)) {
        return false;
    }
    m_noteClassSeen = true;
    // Start frames are taken as stored, even beyond the duration: such a
    // note never meets the playhead.
    if (!objectId() || !unsignedInt(entry.startTime) || !unsignedInt(entry.stopTime) ||
        !realNumber(entry.frequency) || !realNumber(entry.amplitude)) {
        return false;
    }
    if (!playableFrequency(entry.frequency)) {
        return fail("a note frequency out of range");
    }
    if (!playableAmplitude(entry.amplitude)) {
        return fail("a note amplitude out of range");
    }
    outline.notes.push_back(entry);
    return true;
}

// A class id, and at the type's first appearance its tracking flag (every
// object tracked) and class version (0).
bool ArchiveValidator::classAppearance(std::string_view classId, bool first) {
    std::string_view token;
    if (!nextToken(token)) {
        return false;
    }
    if (token != classId) {
        return fail(token == "-1" ? "damaged archive: a null object"
                                  : "damaged archive: class ids out of order");
    }
    if (first) {
        return literal("1", "damaged archive: an untracked class") &&
               literal("0", "damaged archive: an unknown class version");
    }
    return true;
}

// Every object is new, and numbered in writing order: a smaller id would be a
// reference back to an object already read, whatever its type.
bool ArchiveValidator::objectId() {
    unsigned long long id = 0;
    if (!unsignedNumber(std::numeric_limits<unsigned int>::max(), id)) {
        return false;
    }
    if (id < m_nextObjectId) {
        return fail("damaged archive: a shared object");
    }
    if (id > m_nextObjectId) {
        return fail("damaged archive: object ids out of order");
    }
    ++m_nextObjectId;
    return true;
}

// A collection's count and item version. Every element takes at least two
// characters of what is left, so a larger count cannot be real; refused
// before anything could make room for it.
bool ArchiveValidator::count(std::size_t& value) {
    unsigned long long number = 0;
    if (!unsignedNumber(std::numeric_limits<unsigned long long>::max(), number)) {
        return false;
    }
    if (number > (m_text.size() - m_position) / 2) {
        return fail("damaged archive: a count larger than the text");
    }
    value = static_cast<std::size_t>(number);
    return literal("0", "damaged archive: an unknown item version");
}

bool ArchiveValidator::nextToken(std::string_view& token) {
    while (m_position < m_text.size() && isSpace(m_text[m_position])) {
        ++m_position;
    }
    if (m_position == m_text.size()) {
        return fail("damaged archive: cut off");
    }
    const std::size_t start = m_position;
    while (m_position < m_text.size() && !isSpace(m_text[m_position])) {
        ++m_position;
    }
    token = m_text.substr(start, m_position - start);
    return true;
}

bool ArchiveValidator::literal(std::string_view expected, const char* why) {
    std::string_view token;
    if (!nextToken(token)) {
        return false;
    }
    return token == expected || fail(why);
}

// Decimal digits only: no sign (the library would wrap a negative number
// into a huge unsigned one), no leading zero, at most `max`.
bool ArchiveValidator::unsignedNumber(unsigned long long max, unsigned long long& value) {
    std::string_view token;
    if (!nextToken(token)) {
        return false;
    }
    if (token.starts_with('-')) {
        return fail("damaged archive: a negative number");
    }
    if (skipDigits(token, 0) != token.size()) {
        return fail("damaged archive: not a number");
    }
    if (token.size() > 1 && token.front() == '0') {
        return fail("damaged archive: a number with leading zeros");
    }
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc{} || end != token.data() + token.size() || value > max) {
        return fail("damaged archive: a number out of range");
    }
    return true;
}

bool ArchiveValidator::unsignedInt(unsigned int& value) {
    unsigned long long number = 0;
    if (!unsignedNumber(std::numeric_limits<unsigned int>::max(), number)) {
        return false;
    }
    value = static_cast<unsigned int>(number);
    return true;
}

// Parsed as the library's reader parses it (correctly rounded, in the classic
// locale), so that 17 significant digits give back the very same double.
bool ArchiveValidator::realNumber(double& value) {
    std::string_view token;
    if (!nextToken(token)) {
        return false;
    }
    if (token.size() > kLongestReal || !isRealShape(token)) {
        return fail("damaged archive: not a number");
    }
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value,
                                              std::chars_format::general);
    if (error != std::errc{} || end != token.data() + token.size()) {
        return fail("damaged archive: a number out of range");
    }
    return true;
}

bool ArchiveValidator::onlySpaceLeft() {
    while (m_position < m_text.size()) {
        if (!isSpace(m_text[m_position])) {
            return fail("damaged archive: text after the end");
        }
        ++m_position;
    }
    return true;
}
