#include "audio/Synthesizer.h"

#include <algorithm>

Synthesizer::Synthesizer() : m_children(std::make_unique<std::vector<Synthesizer*>>()) {}

Synthesizer::~Synthesizer() {
    // No lock: a node is destroyed only once the audio thread cannot reach it.
    for (Synthesizer*& child : *m_children) {
        delete child;
        child = nullptr;
    }
}

std::unique_ptr<std::vector<Synthesizer*>> Synthesizer::roomForOneMore() const {
    // Only the main thread changes the list, so reading it needs no lock.
    if (m_children->size() < m_children->capacity()) {
        return nullptr;
    }
    auto grown = std::make_unique<std::vector<Synthesizer*>>();
    grown->reserve(std::max<std::size_t>(8, 2 * m_children->capacity()));
    grown->assign(m_children->begin(), m_children->end());
    return grown;
}

void Synthesizer::addChild(Synthesizer* child) {
    addChild(child, [] {});
}

void Synthesizer::removeChild(Synthesizer* child) {
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find(m_children->begin(), m_children->end(), child);
        if (found == m_children->end()) {
            return;
        }
        m_children->erase(found);
    }
    // Off the list, the audio thread can no longer reach it.
    delete child;
}

void Synthesizer::removeAllChildren() {
    auto taken = std::make_unique<std::vector<Synthesizer*>>();
    taken->reserve(m_children->capacity());
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_children, taken);
    }
    for (Synthesizer* child : *taken) {
        delete child;
    }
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
