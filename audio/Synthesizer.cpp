#include "audio/Synthesizer.h"

#include <algorithm>

Synthesizer::Synthesizer() : m_children(new std::vector<Synthesizer*>) {}

Synthesizer::~Synthesizer() {
    // No lock: a node is destroyed only once the audio thread cannot reach it.
    for (Synthesizer*& child : *m_children) {
        delete child;
        child = nullptr;
    }
    delete m_children;
}

void Synthesizer::addChild(Synthesizer* child) {
    addChild(child, [] {});
}

void Synthesizer::removeChild(Synthesizer* child) {
    std::lock_guard lock(m_mutex);
    auto found = std::find(m_children->begin(), m_children->end(), child);
    if (found != m_children->end()) {
        delete *found;
        m_children->erase(found);
    }
}

void Synthesizer::removeAllChildren() {
    std::lock_guard lock(m_mutex);
    for (Synthesizer*& child : *m_children) {
        delete child;
        child = nullptr;
    }
    m_children->clear();
}

void Synthesizer::render(double* out, unsigned int frames) {
    for (unsigned int done = 0; done < frames; done += kRenderFrames) {
        renderRun(out + done, std::min(frames - done, kRenderFrames));
    }
}

void Synthesizer::renderRun(double* out, unsigned int frames) {
    renderSelf(out, frames);
    std::lock_guard lock(m_mutex);
    if (m_children->empty()) {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = 0.0 + out[i] + 0.0;
        }
        return;
    }
    // Summed child by child, in the order tick() sums them, so every frame
    // adds the same numbers in the same order.
    double sum[kRenderFrames];
    double child[kRenderFrames];
    std::fill(sum, sum + frames, 0.0);
    for (Synthesizer* node : *m_children) {
        node->renderRun(child, frames);
        for (unsigned int i = 0; i < frames; ++i) {
            sum[i] += child[i];
        }
    }
    for (unsigned int i = 0; i < frames; ++i) {
        out[i] = 0.0 + out[i] + sum[i];
    }
}
