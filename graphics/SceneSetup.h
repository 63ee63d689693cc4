#pragma once

// The performance view's OpenGL set-up, written once so that the view, the
// display tests and the benchmark all draw in the same state. GL and GLU
// only; call with the view's context current, on the main thread.

namespace SceneSetup {

// The fixed state, in this order: depth test with GL_LEQUAL, smooth shading,
// blending with source alpha over one minus source alpha added to the
// destination, and the grey clear colour (0.95, 0.95, 0.95, 1).
void prepareOpenGL();

// The viewport over width x height logical units at pixelRatio device pixels
// each, and a projection with x from 0 at the left edge to width at the right
// and y from 0 at the top edge growing downward to height; the model-view
// matrix is left the identity.
void updateMatrices(double width, double height, double pixelRatio);

} // namespace SceneSetup
