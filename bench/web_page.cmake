# The naive page that bench/web_cost.py measures the show's page against,
# built with the web preset on request (`make bench-web` does) into
# naive-page/ of the build folder, never into the page users serve.
add_executable(corvantis_naive_page EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/web_naive_page.cpp")
target_link_libraries(corvantis_naive_page PRIVATE corvantis_program corvantis_web_screen)
set(naive_page_dir "${CMAKE_BINARY_DIR}/naive-page")
set_target_properties(corvantis_naive_page PROPERTIES
  OUTPUT_NAME corvantis_naive
  SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY "${naive_page_dir}"
  LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/web_naive_page.js")
target_link_options(corvantis_naive_page PRIVATE
  -fexceptions
  -sENVIRONMENT=web
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['naive_page_wait_refresh']"
  -sASYNCIFY_STACK_SIZE=65536
  "--js-library=${CMAKE_CURRENT_LIST_DIR}/web_naive_page.js")
add_custom_command(TARGET corvantis_naive_page POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_LIST_DIR}/web_naive_page.html"
          "${naive_page_dir}/index.html")
