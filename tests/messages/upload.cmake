# The voice-sample upload.
zib_test(test_upload SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload.cpp LIBS zib_messages)
