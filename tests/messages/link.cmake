# Linking this Mac: the stored link, the link and unlink calls, the device id.
zib_test(test_link SOURCES ${CMAKE_CURRENT_LIST_DIR}/link.cpp LIBS zib_messages)
