# The windows that the main window opens of its own (an attached mail, the
# message source), its images tab, the signatures in its pane and its own
# pages (invitation cards, forwarded mails, digests), on the real window.
if(TARGET pemblor_ui)
  add_executable(reader_windows_tests window_main.cpp viewer_child_windows_test.cpp
                                      viewer_mail_security_test.cpp
                                      viewer_reader_pages_test.cpp)
  target_link_libraries(reader_windows_tests PRIVATE pemblor_ui PkgConfig::WEBKIT GTest::gtest)
  target_include_directories(reader_windows_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(reader_windows_tests PRIVATE
    PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(TARGET pemblor_catalogs)
    add_dependencies(reader_windows_tests pemblor_catalogs)
  endif()
  gtest_discover_tests(reader_windows_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()
