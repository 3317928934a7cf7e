add_executable(render_tests page_builder_test.cpp fixture_mail_test.cpp render_cli_test.cpp
  inline_parts_test.cpp)
target_link_libraries(render_tests PRIVATE pemblor_render GTest::gtest_main)
target_compile_definitions(render_tests PRIVATE
  PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
  PEMBLOR_RENDER_TOOL="$<TARGET_FILE:pemblor-render>")
add_dependencies(render_tests pemblor-render)
gtest_discover_tests(render_tests DISCOVERY_TIMEOUT 60)
