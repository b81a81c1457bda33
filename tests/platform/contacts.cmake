zib_test(test_contact_store SOURCES test_contact_store.cpp LIBS zib_platform)
