/*
 * Defines the GL and GLU functions that the drawing code links against, each appending its name
 * and arguments to one shared list. A few also update the small simulated state: the current
 * colour, the attribute stack, the matrix depth and the texture counter. A test calls reset(),
 * runs the drawing code and then reads calls() or the depths. Everything lives in a single State
 * without locking, so drawing and checking belong on one thread.
 */
#include "tests/graphics/GlRecorder.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace glrec {
namespace {

// The member initialisers are the initial GL state, and reset() relies on them: a new field needs
// its starting value here to be restored between tests.
struct State {
    std::vector<Call> calls;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<Color> attribStack;
    int matrixDepth = 0;
    bool popRestoresColor = true;
    unsigned int textures = 0; // names handed out by glGenTextures
};

State& state() {
    // Built on first use, so a GL call made during another file's static initialisation still
    // finds a constructed State.
    static State instance;
    return instance;
}

void record(const char* name, std::initializer_list<float> args = {}) {
    state().calls.push_back(Call{name, std::vector<float>(args)});
}

float arg(unsigned int value) {
    // Signed GL arguments are converted to unsigned int on the way in, so only values from zero up
    // are recorded as themselves. Whole numbers are exact in a float up to 2^24 = 16777216.
    return static_cast<float>(value);
}

// A pop without a push is a fault in the code under test; real GL would only
// set an error flag that nobody reads, so stop loudly instead.
[[noreturn]] void underflow(const char* name) {
    std::fprintf(stderr, "GlRecorder: %s without a matching push\n", name);
    std::abort();
}

} // namespace

void PrintTo(const Call& call, std::ostream* out) {
    *out << call;
}

// Gives failure messages a readable form, for example glVertex2f(1, 2), or glEnd() for a call
// without arguments.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.name << '(';
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        out << (i == 0 ? "" : ", ") << call.args[i];
    }
    return out << ')';
}

void reset() {
    // Replaces the contents in place. A reference obtained from calls() earlier then shows the
    // emptied list, so copy it first if the old calls are still needed.
    state() = State{};
}
const std::vector<Call>& calls() {
    return state().calls;
}
void setCurrentColor(const Color& color) {
    state().color = color;
}
void setPopAttribRestoresColor(bool restores) {
    state().popRestoresColor = restores;
}
Color currentColor() {
    return state().color;
}
int matrixDepth() {
    return state().matrixDepth;
}
int attribDepth() {
    return static_cast<int>(state().attribStack.size());
}

} // namespace glrec

using glrec::arg;
using glrec::record;
using glrec::state;

extern "C" {

void glPushMatrix() {
    record("glPushMatrix");
    ++state().matrixDepth;
}

void glPopMatrix() {
    record("glPopMatrix");
    // Checked before the decrement, so the depth never goes negative.
    if (state().matrixDepth == 0) {
        glrec::underflow("glPopMatrix");
    }
    --state().matrixDepth;
}

// Every mask saves the colour: the scene only ever pushes GL_CURRENT_BIT, and
// the recorded mask shows which one it was.
void glPushAttrib(GLbitfield mask) {
    record("glPushAttrib", {arg(mask)});
    // Only the colour is saved, one entry per push, which makes the size of this stack the value
    // of attribDepth().
    state().attribStack.push_back(state().color);
}

void glPopAttrib() {
    record("glPopAttrib");
    if (state().attribStack.empty()) {
        glrec::underflow("glPopAttrib");
    }
    if (state().popRestoresColor) {
        state().color = state().attribStack.back();
    }
    // The entry is dropped even when the colour is not restored, so attribDepth() stays balanced
    // in both modes.
    state().attribStack.pop_back();
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    record("glTranslatef", {x, y, z});
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    record("glScalef", {x, y, z});
}

void glGetFloatv(GLenum pname, GLfloat* params) {
    record("glGetFloatv", {arg(pname)});
    // For other queries params is left untouched, so the caller sees whatever it put there
    // beforehand. The query itself is recorded either way.
    if (pname == GL_CURRENT_COLOR) {
        for (std::size_t i = 0; i < 4; ++i) {
            params[i] = state().color[i];
        }
    }
}

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    record("glColor4f", {r, g, b, a});
    state().color = {r, g, b, a};
}

void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    record("glColor3f", {r, g, b});
    // The three-component form sets alpha to 1, as GL does, so an alpha set earlier doesn't
    // survive it.
    state().color = {r, g, b, 1.0f};
}

void glColor4fv(const GLfloat* v) {
    record("glColor4fv", {v[0], v[1], v[2], v[3]});
    state().color = {v[0], v[1], v[2], v[3]};
}

void glBegin(GLenum mode) {
    record("glBegin", {arg(mode)});
}
void glEnd() {
    record("glEnd");
}
void glVertex2f(GLfloat x, GLfloat y) {
    record("glVertex2f", {x, y});
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    record("glVertex3f", {x, y, z});
}
void glTexCoord2f(GLfloat s, GLfloat t) {
    record("glTexCoord2f", {s, t});
}
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    record("glNormal3f", {x, y, z});
}
void glEnable(GLenum cap) {
    record("glEnable", {arg(cap)});
}
void glDisable(GLenum cap) {
    record("glDisable", {arg(cap)});
}
void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    record("glBlendFunc", {arg(sfactor), arg(dfactor)});
}
void glBindTexture(GLenum target, GLuint texture) {
    record("glBindTexture", {arg(target), arg(texture)});
}
void glDepthFunc(GLenum func) {
    record("glDepthFunc", {arg(func)});
}
void glShadeModel(GLenum mode) {
    record("glShadeModel", {arg(mode)});
}
void glBlendEquation(GLenum mode) {
    record("glBlendEquation", {arg(mode)});
}
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    record("glClearColor", {r, g, b, a});
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    record("glViewport", {arg(x), arg(y), arg(width), arg(height)});
}
void glMatrixMode(GLenum mode) {
    record("glMatrixMode", {arg(mode)});
}
void glLoadIdentity() {
    record("glLoadIdentity");
}
void glGenTextures(GLsizei n, GLuint* textures) {
    record("glGenTextures", {arg(n)});
    for (GLsizei i = 0; i < n; ++i) {
        // Incrementing first makes the names start at 1, since 0 is GL's default texture. After a
        // reset, asking for two gives 1 and 2, and the next request gives 3. Deleting doesn't
        // return names to the pool.
        textures[i] = GLuint(++state().textures);
    }
}
void glDeleteTextures(GLsizei n, const GLuint* textures) {
    // The argument list grows with n, which record() and its fixed initializer list can't express,
    // so the call is built by hand: the count first, then each name.
    std::vector<float> args{arg(n)};
    for (GLsizei i = 0; i < n; ++i) {
        args.push_back(arg(textures[i]));
    }
    state().calls.push_back(glrec::Call{"glDeleteTextures", args});
}
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    record("glTexParameteri", {arg(target), arg(pname), arg(param)});
}
void glTexEnvi(GLenum target, GLenum pname, GLint param) {
    record("glTexEnvi", {arg(target), arg(pname), arg(param)});
}
// Records the arguments, then every byte of an RGBA / unsigned byte image.
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
    std::vector<float> args{arg(target), arg(level),  arg(internalFormat), arg(width),
                            arg(height), arg(border), arg(format),         arg(type)};
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    // A null pointer, which in GL reserves storage without filling it, records just the eight
    // leading arguments. Otherwise width * height * 4 bytes must be readable: a 2 x 2 image adds
    // 16 values, 24 in all.
    for (GLsizei i = 0; bytes != nullptr && i < width * height * 4; ++i) {
        args.push_back(float(bytes[i]));
    }
    state().calls.push_back(glrec::Call{"glTexImage2D", args});
}
// GLU's call, recorded with its arguments narrowed: every value used is exact in a float.
void gluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top) {
    record("gluOrtho2D", {float(left), float(right), float(bottom), float(top)});
}

} // extern "C"
