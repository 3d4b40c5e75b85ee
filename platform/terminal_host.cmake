# The terminal host: libchafa. The key decoder and the painter need no
# terminal; the tests and the benchmark drive them directly.
target_sources(corvantis_hosts PRIVATE
  platform/terminal_host.cpp
  platform/terminal_keys.cpp
  platform/terminal_painter.cpp)
target_link_libraries(corvantis_hosts PRIVATE PkgConfig::CHAFA)
