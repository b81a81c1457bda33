# Tests against real applications on the private desktop that scripts/test.sh starts:
# the project's Qt test application and GTK applications of the distribution.
zib_test(test_desktop_ax SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_ax.cpp LIBS zib_agent Qt6::DBus TIMEOUT 180)
set_tests_properties(test_desktop_ax PROPERTIES LABELS desktop RESOURCE_LOCK desktop)
zib_test(test_desktop_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_loop.cpp LIBS zib_agent TIMEOUT 180)
set_tests_properties(test_desktop_loop PROPERTIES LABELS desktop RESOURCE_LOCK desktop)
zib_test(test_desktop_gtk SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_gtk.cpp LIBS zib_agent TIMEOUT 600)
set_tests_properties(test_desktop_gtk PROPERTIES LABELS desktop RESOURCE_LOCK desktop)
