# Tests of the terminal part.
# Unit tests of the key decoder and the painter, which need no terminal;
# they run in the main test binary.
target_sources(corvantis_tests PRIVATE
  platform/terminal_keys_test.cpp
  platform/terminal_painter_test.cpp)
target_link_libraries(corvantis_tests PRIVATE corvantis_hosts)

# The real binary in a real terminal: a private tmux server per case.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(terminal_e2e "${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_e2e.py")
set(terminal_e2e_options)
if(CORVANTIS_SANITIZE)
  list(APPEND terminal_e2e_options --sanitized)
endif()
foreach(case IN ITEMS picture_and_quit other_keys_are_ignored slower_and_faster sigterm sighup
                      sigsegv sigabrt does_not_spin stop_and_continue resize
                      dumb_terminal not_a_terminal)
  add_test(NAME terminal_e2e.${case}
           COMMAND "${Python3_EXECUTABLE}" "${terminal_e2e}" ${case}
                   --show "$<TARGET_FILE:corvantis>" ${terminal_e2e_options})
  set_tests_properties(terminal_e2e.${case} PROPERTIES TIMEOUT 150 LABELS "e2e;terminal")
endforeach()
