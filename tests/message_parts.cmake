# Header texts, header fields and the exact decoding of parts for saving them
# (no GUI).
add_executable(message_parts_tests header_text_test.cpp part_export_test.cpp)
target_link_libraries(message_parts_tests PRIVATE pemblor_render GTest::gtest_main)
target_include_directories(message_parts_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(message_parts_tests PRIVATE PEMBLOR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
gtest_discover_tests(message_parts_tests DISCOVERY_TIMEOUT 60)
