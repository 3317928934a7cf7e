# What a reader does on the main window: the toggles over restarts, the keys
# that move the page, find on the page and in the source window, the
# attachments list and remote content, on the real window.
if(TARGET pemblor_ui)
  add_executable(reader_items_tests window_main.cpp viewer_toggles_test.cpp viewer_find_test.cpp
                                  viewer_attachments_test.cpp viewer_remote_test.cpp)
  target_link_libraries(reader_items_tests PRIVATE pemblor_ui PkgConfig::WEBKIT GTest::gtest)
  target_include_directories(reader_items_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(reader_items_tests PRIVATE
    PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(TARGET pemblor_catalogs)
    add_dependencies(reader_items_tests pemblor_catalogs)
  endif()
  gtest_discover_tests(reader_items_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()
