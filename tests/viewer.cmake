# GUI tests of the main window and the viewer program with the real GTK and
# WebKit view; the test main starts its own Xvfb.
if(TARGET pemblor_ui)
  add_executable(viewer_tests
    window_main.cpp viewer_window_test.cpp viewer_pages_test.cpp viewer_app_test.cpp
    viewer_language_test.cpp
    viewer_records_test.cpp viewer_commands_test.cpp viewer_handover_test.cpp
    viewer_page_content_test.cpp viewer_large_text_test.cpp ui_parts_test.cpp browser_support.cpp
    viewer_page_overlays_test.cpp viewer_desktop_test.cpp viewer_reply_test.cpp)
  # The print dialog's settings, read back by the print test.
  pkg_check_modules(GTK_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
  target_link_libraries(viewer_tests PRIVATE pemblor_app PkgConfig::WEBKIT PkgConfig::FONTCONFIG
                                             PkgConfig::GTK_UNIX_PRINT GTest::gtest)
  target_compile_definitions(viewer_tests PRIVATE
    PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    PEMBLOR_VIEWER="$<TARGET_FILE:pemblor>"
    PEMBLOR_RENDER="$<TARGET_FILE:pemblor-render>")
  target_include_directories(viewer_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(viewer_tests pemblor pemblor-render)
  gtest_discover_tests(viewer_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()

# The window's title and the order of its tabs: default pane, title, first tab,
# tab keys, zoom by wheel and keys, find count.
if(TARGET pemblor_ui)
  add_executable(title_tabs_tests window_main.cpp viewer_title_tabs_test.cpp)
  target_link_libraries(title_tabs_tests PRIVATE pemblor_ui GTest::gtest)
  target_compile_definitions(title_tabs_tests PRIVATE PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_include_directories(title_tabs_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(title_tabs_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
endif()

# What a screen reader finds in the viewer, in both languages, and the
# controls walked from the keyboard (AT-SPI under a session bus of its own).
if(TARGET pemblor)
  add_test(NAME accessibility
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/accessibility_test.sh $<TARGET_FILE:pemblor>)
  set_tests_properties(accessibility PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# The same window on Wayland: weston's headless backend, GDK_BACKEND=wayland.
# The part that needs no keys or pixels of the display server: a mail opened,
# its tabs, the pane, the title, the hand-over and the close.
if(TARGET pemblor_ui)
  add_test(NAME wayland_title_tabs COMMAND title_tabs_tests
    "--gtest_filter=ViewerTest.TitleFollowsTheNextMail:ViewerTest.TheNextMailStartsOnItsOwnFirstTab:Settings/DefaultPaneTest.*:Files/TitleTest.*")
  add_test(NAME wayland_viewer COMMAND viewer_tests
    "--gtest_filter=HandOverTest.SecondStartHandsItsFileOverAndEnds:HandOverTest.WithoutRecyclingASecondStartOpensItsOwnWindow:HandOverTest.LongPathWithBlanksArrivesWhole:HandOverTest.RelativeNamesAreResolvedWhereTheCopyStarted:Signals/ViewerProgramTest.SignalClosesTheWindowAndDeletesThePages/*:ViewerTest.ShowFileOfHtmlFileShowsItDirectly:PageStripTest.*")
  add_test(NAME accessibility_wayland
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/accessibility_test.sh $<TARGET_FILE:pemblor>)
  set_tests_properties(wayland_title_tabs wayland_viewer accessibility_wayland PROPERTIES
    ENVIRONMENT PEMBLOR_TEST_BACKEND=wayland TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
