# The contact reader on files at the size limit, each of a shape made to be read slowly.
add_executable(bench_contact_files ${CMAKE_CURRENT_LIST_DIR}/bench_contact_files.cpp)
target_link_libraries(bench_contact_files PRIVATE zib_platform benchmark::benchmark zib_warnings)
