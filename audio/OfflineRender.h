#pragma once

// The project played into a file instead of the device, as fast as the
// machine allows: a sound tree of its own (a root with one TrackSynthesizer
// per track, as the live tree is built) over its own copy of the tracks,
// mixed to stereo with the same pan, sends and reverb as the live stream,
// then the same output stage the live stream applies. Nothing here touches the
// live tracks or the live tree, so the stream keeps playing meanwhile.
//
// Every track starts at frame 0. After the given number of passes of the
// loop (the longest track's length) the tracks' notes are taken out, so no
// new note is struck, and the tail lets the sounding voices ring out until
// the output stays below -90 dBFS, for at most ten seconds; a tail still
// sounding then fades to silence over its last 50 ms.
//
// Its instruments are made at construction and freed at destruction, not
// on the render thread. Making or freeing a string or a drum kit touches no
// state another tree shares (STK's sample-rate list is not joined by them;
// see StkRegistry.h, and each thread draws pluck noise of its own), so the
// live tree's lock is not taken: the audio thread never waits on an export.
//
// Made and destroyed on the main thread; rendered on one thread at a time,
// never the audio thread.

#include "audio/OutputStage.h"
#include "audio/StereoMix.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class Metronome;
class Synthesizer;
class Track;

class OfflineRender {
public:
    // Left and right, interleaved.
    static constexpr unsigned int kChannels = 2;
    static constexpr unsigned int kDefaultPasses = 2;
    static constexpr double kMaxTailSeconds = 10.0;
    // A tail cut at the cap fades out over its last this long.
    static constexpr double kCutFadeSeconds = 0.05;
    static constexpr double kSilenceLevel = 3.1622776601683795e-5; // -90 dBFS

    // Takes the tracks over; passes is at least 1.
    OfflineRender(std::vector<std::unique_ptr<Track>> tracks, unsigned int passes,
                  double sampleRate);
    ~OfflineRender();
    OfflineRender(const OfflineRender&) = delete;
    OfflineRender& operator=(const OfflineRender&) = delete;

    // A render of the project an archive text holds, its tracks at their
    // places in `mix` (trackmix's text; empty or unreadable: 0 dB, unmuted);
    // nullptr when the reader refuses the archive, and then *why says why.
    static std::unique_ptr<OfflineRender> fromArchive(const std::string& archive,
                                                      const std::string& mix, unsigned int passes,
                                                      double sampleRate, std::string* why);

    // The tracks as read, for settings copied onto them before the first render.
    const std::vector<std::unique_ptr<Track>>& tracks() const { return m_tracks; }
    // The sound tree, for its instruments' fonts to be moved before the first render.
    Synthesizer& tree() { return *m_root; }

    // Before the first render: the click over the passes (not the tail),
    // a beat every loopFrames / beats frames of the loop, at `levelDb`.
    void addClick(unsigned int loopFrames, int beats, float levelDb, double sampleRate);

    unsigned long passFrames() const { return m_passFrames; }
    // Frames of the passes, without the tail.
    unsigned long loopFrames() const { return m_passFrames * m_passes; }
    // The most frames the whole file can hold.
    unsigned long maxFrames() const { return loopFrames() + m_maxTailFrames; }

    // The next frames of the file into `out`, at most `capacity` frames of
    // kChannels interleaved samples; 0 once it is all out. Samples are the
    // output stage's, as the device would get them.
    std::size_t render(float* out, std::size_t capacity);
    unsigned int channels() const { return kChannels; }
    unsigned long framesRendered() const { return m_framesOut + m_tailOut; }
    bool finished() const;

private:
    // Mixes the tree's next `count` frames into m_block and through the stage.
    void tickTree(std::size_t count);
    void renderTail();

    std::vector<std::unique_ptr<Track>> m_tracks;
    std::unique_ptr<Synthesizer> m_root;
    StereoMix m_mix;
    std::unique_ptr<Metronome> m_click; // null without --click
    OutputStage m_stage;
    unsigned int m_passes;
    unsigned long m_passFrames = 0;
    unsigned long m_maxTailFrames;
    unsigned long m_framesOut = 0;
    bool m_primed = false;
    std::vector<double> m_block; // interleaved, as are the tail's samples
    // The tail is made whole before any of it is handed out, since where it
    // ends is known only once it has gone quiet.
    bool m_tailRendered = false;
    std::vector<float> m_tail;
    std::size_t m_tailOut = 0;
};
