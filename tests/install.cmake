# The installed program as a user meets it: each test installs this build into
# a fresh prefix of its own (scripts in this folder, exit status 77 = skipped).
if(TARGET pemblor)
  set(PEMBLOR_INSTALL_TESTS install_layout install_default install_e2e install_own_extension)
  foreach(name IN LISTS PEMBLOR_INSTALL_TESTS)
    add_test(NAME ${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS install)
  endforeach()
  # Configures the source afresh for several prefixes and libdirs.
  add_test(NAME install_dirs COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/install_dirs_test.py)
  set_tests_properties(install_dirs PROPERTIES TIMEOUT 300 LABELS install)
  # The Debian package, from a Release build for /usr: this build when it is
  # one, else the folder named here (configured by the test when missing).
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND CMAKE_BUILD_TYPE STREQUAL "Release")
    set(package_build ${CMAKE_BINARY_DIR})
  else()
    set(package_build ${CMAKE_BINARY_DIR}/package)
  endif()
  set(PEMBLOR_PACKAGE_BUILD ${package_build} CACHE PATH
    "Release build for /usr from which the install_deb test makes the Debian package")
  add_test(NAME install_deb
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_deb_test.sh ${PEMBLOR_PACKAGE_BUILD})
  set_tests_properties(install_deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS install)
endif()
