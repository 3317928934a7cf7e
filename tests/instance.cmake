# Instance lock, window markers and the hand-over message (GIO, no GTK).
add_executable(instance_tests instance_test.cpp)
target_link_libraries(instance_tests PRIVATE pemblor_platform_instance GTest::gtest_main)
gtest_discover_tests(instance_tests DISCOVERY_TIMEOUT 60)
