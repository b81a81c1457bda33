# Tests against real applications on the private desktop that scripts/test.sh starts.
zib_test(test_desktop_ax SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_ax.cpp LIBS zib_agent Qt6::DBus)
set_tests_properties(test_desktop_ax PROPERTIES LABELS desktop RESOURCE_LOCK desktop)
zib_test(test_desktop_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_loop.cpp LIBS zib_agent)
set_tests_properties(test_desktop_loop PROPERTIES LABELS desktop RESOURCE_LOCK desktop)
