#pragma once

// A stand-in for libGL in the graphics unit tests: every GL entry point that
// graphics/ calls is defined here with C linkage and appends itself, with its
// arguments, to a list the tests compare with the call sequence they expect.
// It also keeps the one piece of GL state the scene reads back, the current
// colour, with an attribute stack that saves and restores it, so alpha
// composition down the tree can be checked.

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace glrec {

// One GL call: its name and its arguments in order. Enums, masks and names are
// stored as floats too (all the ones used are exact in a float); pointer
// arguments are left out, and glColor4fv records the four values it read.
struct Call {
    std::string name;
    std::vector<float> args;

    bool operator==(const Call& other) const = default;
};
void PrintTo(const Call& call, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const Call& call);

using Color = std::array<float, 4>;

// Forgets the calls and restores the initial state: current colour opaque
// white, as a fresh GL context has it, and empty matrix and attribute stacks.
void reset();
const std::vector<Call>& calls();
// Sets the current colour without recording a call, as a parent's drawing would.
void setCurrentColor(const Color& color);
Color currentColor();
// With false, glPopAttrib leaves the colour as it is, the way Mesa 22.3 does
// when a nested push followed an unflushed glColor. reset() turns it back on.
void setPopAttribRestoresColor(bool restores);
// How many glPushMatrix / glPushAttrib are not yet popped.
int matrixDepth();
int attribDepth();

} // namespace glrec
