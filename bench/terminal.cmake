# What presenting a pass costs the terminal host: CPU time and bytes per
# palette step at 160x50 cells, diffed against a full repaint; the pixel
# modes' passes once the picture stands beside a whole image made afresh;
# a refresh of the build-up in each mode.
add_executable(corvantis_terminal_bench terminal_bench.cpp)
target_link_libraries(corvantis_terminal_bench PRIVATE
  corvantis_terminal_host corvantis_program corvantis_memory_host PkgConfig::CHAFA benchmark::benchmark benchmark::benchmark_main)
