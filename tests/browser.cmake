# Web view on WebKitGTK. The test program starts its own Xvfb, so ctest runs headless.
if(TARGET pemblor_platform_browser)
  add_executable(browser_tests
    browser_main.cpp browser_support.cpp
    browser_navigation_target_test.cpp browser_charset_test.cpp browser_view_test.cpp
    browser_access_test.cpp browser_pieces_test.cpp browser_html_pieces_test.cpp
    browser_pieces_view_test.cpp
    browser_print_test.cpp browser_text_links_test.cpp browser_sandbox_test.cpp
    browser_image_size_test.cpp)
  target_link_libraries(browser_tests PRIVATE
    pemblor_platform_browser pemblor_platform_files PkgConfig::WEBKIT PkgConfig::GLIB GTest::gtest)
  gtest_discover_tests(browser_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()
