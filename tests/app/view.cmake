# The performance view in a real window on a real display, without a
# running stream, so that playheads move only when a test ticks them.
find_package(Qt6 REQUIRED COMPONENTS Test)
brindova_wrapped_test(view_tests
    WRAPPER with-display.sh
    SOURCES QtTestMain.cpp ViewFixture.h ViewKeyboardTests.cpp ViewTrackManagementTests.cpp
    LIBS brindova_view Qt6::Test
    LABELS "app;display"
    OWN_MAIN)

brindova_wrapped_test(library_window_tests
    WRAPPER with-display.sh
    SOURCES QtTestMain.cpp LibraryWindowTests.cpp
    LIBS brindova_view Qt6::Test
    LABELS "app;display"
    OWN_MAIN)
