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
