# Tests of the window part.
# Unit tests of its helpers: where the picture goes, how it is scaled, which
# key a press gives, when a refresh is due, which present path a renderer gets.
add_executable(corvantis_window_tests
  platform/window_fit_test.cpp
  platform/window_keys_test.cpp
  platform/window_pacer_test.cpp
  platform/window_path_test.cpp
  platform/window_scale_test.cpp)
target_include_directories(corvantis_window_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(corvantis_window_tests PRIVATE
  corvantis_hosts PkgConfig::SDL2 GTest::gtest GTest::gtest_main)
gtest_discover_tests(corvantis_window_tests DISCOVERY_TIMEOUT 60)

# A window showing a known picture on a chosen present path, for the picture
# checks below.
add_executable(corvantis_window_picture e2e/window_picture.cpp)
target_link_libraries(corvantis_window_picture PRIVATE corvantis_hosts)

# The real binary in a real X server (Xvfb), one test per case.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(window_e2e "${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e.py")
foreach(case IN ITEMS opens_and_ignores_other_keys closing_the_window sigterm sighup no_display
                      picture_surface picture_renderer fullscreen_toggle)
  add_test(NAME window_e2e.${case}
           COMMAND "${Python3_EXECUTABLE}" -B "${window_e2e}" ${case}
                   --show "$<TARGET_FILE:corvantis>"
                   --picture "$<TARGET_FILE:corvantis_window_picture>")
  set_tests_properties(window_e2e.${case} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
                       LABELS "e2e;window")
endforeach()
