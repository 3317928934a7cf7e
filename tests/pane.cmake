# The headers and attachments pane and the added commands on the real window.
if(TARGET pemblor_ui)
  add_executable(pane_tests window_main.cpp viewer_pane_test.cpp viewer_keys_test.cpp)
  target_link_libraries(pane_tests PRIVATE pemblor_ui GTest::gtest)
  target_include_directories(pane_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(pane_tests PRIVATE PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(pane_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()
