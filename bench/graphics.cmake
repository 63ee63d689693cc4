# What one frame of the scene costs: stepping and drawing 16 tracks of 1000
# notes in a real OpenGL context. It needs an X display with GLX:
#   scripts/with-display.sh build/bench/graphics_bench
find_package(OpenGL REQUIRED COMPONENTS GLX)
find_package(X11 REQUIRED)

add_executable(graphics_bench GraphicsBench.cpp ${PROJECT_SOURCE_DIR}/tests/graphics/GlxPbuffer.cpp)
target_link_libraries(graphics_bench PRIVATE brindova_graphics_gl OpenGL::GLX X11::X11
    benchmark::benchmark brindova_warnings)
