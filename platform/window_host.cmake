# The window host: SDL2. Its picture, key and pacing helpers (declared in
# window_host.h) need no window and are tested on their own.
target_sources(corvantis_hosts PRIVATE
  platform/window_host.cpp
  platform/window_keys.cpp
  platform/window_pacer.cpp
  platform/window_picture.cpp)
target_link_libraries(corvantis_hosts PRIVATE PkgConfig::SDL2)
