#include "audio/OutputStage.h"

OutputStage::OutputStage(double sampleRate) : m_sampleRate(sampleRate) {}

double OutputStage::process(double input) {
    return input;
}

void OutputStage::process(double* samples, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        samples[i] = process(samples[i]);
    }
}

unsigned int OutputStage::latencyFrames() const {
    return 0;
}

void OutputStage::reset() {}
