#pragma once

// The General MIDI instruments of a render played on a thread of its own (a
// window's export) moved onto sound fonts of their own, read on that
// thread: the live tree plays on with the fonts it has, and no font is
// played on two threads (see GeneralMidi.h). Each font the render's
// instruments were made with is read once more; FluidSynth keeps the sample
// data of a file it has read already, under a lock of its own, and hands it
// to the copy, so the copy is its presets and sample records only.
// Command-line exports, with no live tree beside them, need none of this.

#include <string>
#include <vector>

class GeneralMidi;
class Synthesizer;

class ExportFonts {
public:
    // main thread, before the tree plays: its instruments let go of their
    // fonts, remembering which
    explicit ExportFonts(Synthesizer& tree);
    ExportFonts(const ExportFonts&) = delete;
    ExportFonts& operator=(const ExportFonts&) = delete;

    // the render's thread, before it renders: reads each font again and hands
    // the copy to its instruments; false when one cannot be read, with
    // `error` naming the file and the reason
    bool load(std::string& error);

private:
    struct Waiting {
        std::string path;
        std::vector<GeneralMidi*> instruments;
    };
    void collect(Synthesizer& node);

    std::vector<Waiting> m_waiting;
};
