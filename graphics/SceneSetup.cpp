#include "graphics/SceneSetup.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace SceneSetup {

void prepareOpenGL() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glClearColor(0.95f, 0.95f, 0.95f, 1.0f);
}

void updateMatrices(double width, double height, double pixelRatio) {
    // The viewport counts device pixels; the scene counts logical units, so
    // high-density screens draw the same picture.
    glViewport(0, 0, GLsizei(width * pixelRatio), GLsizei(height * pixelRatio));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, width, height, 0.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace SceneSetup
