# The Qt program: the window, the performance view and their small platform
# pieces.
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGLWidgets)

add_library(brindova_view STATIC
    BV2OpenGLView.h BV2OpenGLView.cpp
    KeyText.h KeyText.cpp
    CustomImageView.h CustomImageView.cpp
    MainWindow.h MainWindow.cpp MainWindow.ui
    SharedProjectTableViewController.h SharedProjectTableViewController.cpp
    PicturePicker.h PicturePicker.cpp
    brindova2AppDelegate.h brindova2AppDelegate.cpp
    Application.h Application.cpp
)
set_target_properties(brindova_view PROPERTIES AUTOMOC ON AUTOUIC ON)
target_include_directories(brindova_view PUBLIC ${PROJECT_SOURCE_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/brindova_view_autogen/include)
target_link_libraries(brindova_view
    PUBLIC brindova_audio brindova_graphics_gl brindova_model brindova_library_file Qt6::Widgets
        Qt6::OpenGLWidgets
    PRIVATE brindova_warnings)

add_executable(brindova main.cpp)
set_target_properties(brindova PROPERTIES AUTOMOC ON)
target_link_libraries(brindova PRIVATE brindova_view brindova_warnings)
add_dependencies(brindova brindova_drum_samples)

install(TARGETS brindova RUNTIME DESTINATION bin)
install(FILES brindova.desktop DESTINATION share/applications)
install(FILES brindova.svg DESTINATION share/icons/hicolor/scalable/apps)
