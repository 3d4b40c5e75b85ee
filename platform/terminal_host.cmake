# The terminal host: libchafa.
target_sources(corvantis_hosts PRIVATE platform/terminal_host.cpp)
target_link_libraries(corvantis_hosts PRIVATE PkgConfig::CHAFA)
