#pragma once

// What stands between the sound tree's plain sum and the device: the one
// place where the mix is made safe to play. The live stream and the offline
// export run the same stage, so a file sounds like the performance.

class OutputStage {
public:
    explicit OutputStage(double sampleRate);

    // audio thread: no allocation, no I/O, no lock. One sample of the tree's
    // sum in, one sample for the device out.
    double process(double input);
    // audio thread: the same, in place over a buffer
    void process(double* samples, unsigned int count);

    // Frames the stage delays its input by (its look-ahead, if any).
    unsigned int latencyFrames() const;
    // Back to the state of a new stage, for a new run over the same tree.
    void reset();

private:
    [[maybe_unused]] double m_sampleRate;
};
