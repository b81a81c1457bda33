# A draft card with the longest draft a card takes, laid out and drawn offscreen.
add_executable(bench_draft_card ${CMAKE_CURRENT_LIST_DIR}/bench_draft_card.cpp)
target_link_libraries(bench_draft_card PRIVATE zib_ui zib_uiplugin benchmark::benchmark zib_warnings)
