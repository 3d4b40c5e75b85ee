# Tests of the snapshot part: its writers and output files on their own, and
# the real corvantis-snapshot writing real files, read back with libpng and
# giflib.
add_executable(corvantis_snapshot_tests
  snapshot/output_file_test.cpp
  snapshot/pictures_test.cpp
  snapshot/tool_test.cpp
  snapshot/writers_test.cpp)
target_include_directories(corvantis_snapshot_tests PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(corvantis_snapshot_tests PRIVATE corvantis_snapshot PkgConfig::PNG
                      Corvantis::Gif GTest::gtest GTest::gtest_main)
target_compile_definitions(corvantis_snapshot_tests PRIVATE
                           CORVANTIS_SNAPSHOT_TOOL="$<TARGET_FILE:corvantis-snapshot>")
add_dependencies(corvantis_snapshot_tests corvantis-snapshot)
gtest_discover_tests(corvantis_snapshot_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
