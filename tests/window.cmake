# GUI tests of the windowing layer (platform/window, res/). window_main.cpp starts
# a private Xvfb for each run, so ctest needs no display.
if(TARGET pemblor_platform_window)
  add_executable(window_tests
    window_main.cpp window_resource_test.cpp window_font_test.cpp window_dialog_test.cpp
    window_tab_test.cpp window_menu_test.cpp window_toolbar_test.cpp)
  target_link_libraries(window_tests PRIVATE pemblor_platform_window GTest::gtest)
  gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
endif()
