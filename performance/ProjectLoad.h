#pragma once

// What loading a project archive did: nothing (no text), read it (its
// tracks play now), or refused it for the archive reader's reason, leaving
// the playing project as it was. The caller words the sentence.

#include <string>
#include <utility>

struct ProjectLoad {
    enum class Outcome { Nothing, Read, Refused };

    Outcome outcome = Outcome::Nothing;
    std::string refusal; // the reader's reason, when refused

    static ProjectLoad read() { return {Outcome::Read, {}}; }
    static ProjectLoad refused(std::string why) { return {Outcome::Refused, std::move(why)}; }

    bool wasRead() const { return outcome == Outcome::Read; }
    bool wasRefused() const { return outcome == Outcome::Refused; }
};
