# Raster operations and the whole picture on a plain Display, side by side with
# SDL's software renderer drawing the same points and lines on an 8-bit
# indexed surface. SDL is used here only as the yardstick; the program itself
# never sees it.
add_executable(corvantis_bench raster_bench.cpp)
target_link_libraries(corvantis_bench PRIVATE
  corvantis_program PkgConfig::SDL2 benchmark::benchmark benchmark::benchmark_main)
