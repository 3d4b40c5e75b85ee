# What the web host's own code costs a pass natively: finding what changed,
# and for the 2D canvas converting the changed pixels. The page measures the
# whole pass in the browser (tests/e2e/web_e2e.py prints it), and
# bench/web_cost.py the page's whole cost in Chromium beside the naive page
# of web_page.cmake.
add_executable(corvantis_web_bench web_bench.cpp)
target_include_directories(corvantis_web_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(corvantis_web_bench PRIVATE
  corvantis_web_screen corvantis_program benchmark::benchmark benchmark::benchmark_main)
