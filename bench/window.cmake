# What presenting one refresh costs the window host: converting and scaling
# the picture into a surface-sized buffer (no display needed), and real
# presents on each path where an X display is at hand. Part of the shared
# benchmark executable when there is one.
if(NOT TARGET corvantis_bench)
  add_executable(corvantis_bench)
  target_link_libraries(corvantis_bench PRIVATE benchmark::benchmark benchmark::benchmark_main)
endif()
target_sources(corvantis_bench PRIVATE window_bench.cpp)
target_link_libraries(corvantis_bench PRIVATE corvantis_window_host corvantis_program)

# The full-repaint peer that bench/window_cost.py measures the show against.
add_executable(corvantis_full_repaint_peer full_repaint_peer.cpp)
target_link_libraries(corvantis_full_repaint_peer PRIVATE corvantis_window_host corvantis_program)
