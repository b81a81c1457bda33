# Contact names over the vCard store, against the cards in contacts/.
zib_test(test_contact_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/contact_names.cpp LIBS zib_bringback)
target_compile_definitions(test_contact_names PRIVATE ZIB_CONTACTS_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/contacts")
