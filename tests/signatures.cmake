# Signature checks: the tests make their own keys with gpg, gpgsm and openssl.
add_executable(signature_tests signatures_test.cpp)
target_link_libraries(signature_tests PRIVATE pemblor_mail PkgConfig::GMIME PkgConfig::GLIB
  GTest::gtest_main)
if(TARGET pemblor_catalogs)
  add_dependencies(signature_tests pemblor_catalogs)
endif()
gtest_discover_tests(signature_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
