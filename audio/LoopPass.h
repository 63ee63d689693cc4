#pragma once

// What a track's node did over the frames it rendered since it was last
// cleared: the run of frames in which its playhead moved (and where it
// started), and the run in which it waited out a count-in (and how far in).
// Written by the node's passes and read by the click voice right after the
// tree's, both on the audio thread, so the click lands on the very frames
// the loop went through.

class LoopPass {
public:
    // A run of frames of one kind, `from` frames into the record.
    struct Run {
        unsigned int from = 0;
        unsigned int frames = 0;
        unsigned int first = 0; // the playhead, or the count-in's frames done, at `from`
    };
    // Far more than one callback renders: a record nobody clears starts again.
    static constexpr unsigned int kMostFrames = 1u << 20;

    const Run& moved() const { return m_moved; }
    const Run& countedIn() const { return m_countedIn; }
    unsigned int countInFrames() const { return m_countInFrames; } // the whole count-in's length
    unsigned int frames() const { return m_frames; }

    void clear() { *this = LoopPass{}; }
    // Frames in which the node neither moved nor counted in.
    void stood(unsigned int frames) { advance(frames); }
    // Frames from `playhead` on, moving; the first run of them is kept.
    void move(unsigned int playhead, unsigned int frames) {
        keep(m_moved, playhead, frames);
        advance(frames);
    }
    // Frames of a count-in of `length` frames, `done` of them already past.
    void countIn(unsigned int done, unsigned int frames, unsigned int length) {
        m_countInFrames = length;
        keep(m_countedIn, done, frames);
        advance(frames);
    }

private:
    void advance(unsigned int frames) {
        m_frames += frames;
        if (m_frames > kMostFrames) {
            clear();
        }
    }
    // A run goes on where the last one ended; any other start is a second
    // run of the same kind (a block can hold one), which is left out.
    void keep(Run& run, unsigned int first, unsigned int frames) {
        if (run.frames == 0) {
            run = {m_frames, frames, first};
        } else if (run.from + run.frames == m_frames) {
            run.frames += frames;
        }
    }

    Run m_moved;
    Run m_countedIn;
    unsigned int m_countInFrames = 0;
    unsigned int m_frames = 0;
};
