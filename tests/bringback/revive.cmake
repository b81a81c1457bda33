# The draft call against the loopback back end.
zib_test(test_revive_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/revive_api.cpp LIBS zib_bringback)
