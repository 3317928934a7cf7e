# Run by CPack on the staged package tree, before the package is made: the
# manual pages compressed, the copyright file and the changelog added. Other
# packages (package_source) are left as staged.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_PEMBLOR_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package installs into /usr: configure the build with "
    "-DCMAKE_INSTALL_PREFIX=/usr (now ${CPACK_PEMBLOR_INSTALL_PREFIX}).")
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
find_program(GZIP gzip REQUIRED)

file(GLOB pages ${root}${CPACK_PEMBLOR_INSTALL_PREFIX}/${CPACK_PEMBLOR_MANDIR}/man*/*.[1-9])
if(NOT pages)
  message(FATAL_ERROR "No manual pages below ${root}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${pages} COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY ${doc})
file(COPY ${CPACK_PEMBLOR_PACKAGING_DIR}/copyright DESTINATION ${doc}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The release's date as a changelog writes it.
execute_process(COMMAND date -u -R -d "${CPACK_PEMBLOR_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CPACK_PEMBLOR_PACKAGING_DIR}/changelog.in ${doc}/changelog @ONLY)
execute_process(COMMAND ${GZIP} -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
