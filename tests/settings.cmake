# The settings file, its values and the import of the earlier file.
add_executable(settings_tests settings_file_test.cpp settings_test.cpp)
target_link_libraries(settings_tests PRIVATE pemblor_settings GTest::gtest_main)
gtest_discover_tests(settings_tests DISCOVERY_TIMEOUT 60)
