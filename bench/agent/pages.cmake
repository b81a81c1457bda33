# The agent and Settings pages handed the worst texts a reply carries, through
# the real decoders and agent loop, drawn offscreen.
add_executable(bench_outside_pages ${CMAKE_CURRENT_LIST_DIR}/bench_outside_pages.cpp)
target_link_libraries(bench_outside_pages PRIVATE zib_diagnostics zib_uiplugin benchmark::benchmark zib_warnings)
