# The window host: SDL2.
target_sources(corvantis_hosts PRIVATE platform/window_host.cpp)
target_link_libraries(corvantis_hosts PRIVATE PkgConfig::SDL2)
