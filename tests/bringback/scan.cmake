# The quiet-conversation scan against a crafted chat.db.
zib_test(test_quiet_scan SOURCES ${CMAKE_CURRENT_LIST_DIR}/quiet_scan.cpp ${CMAKE_CURRENT_LIST_DIR}/quiet_fixture.h
         LIBS zib_bringback)
