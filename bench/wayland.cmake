# What a pass costs the Wayland host's own code: bringing a released buffer
# up to date, the compositor holding the one shown as it does with shared
# memory, against a full repaint. Part of the shared benchmark executable.
if(NOT TARGET corvantis_bench)
  add_executable(corvantis_bench)
  target_link_libraries(corvantis_bench PRIVATE benchmark::benchmark benchmark::benchmark_main)
endif()
target_sources(corvantis_bench PRIVATE wayland_bench.cpp)
target_link_libraries(corvantis_bench PRIVATE corvantis_wayland_buffers corvantis_program)
