# Merges the refreshed template into every catalog named in LINGUAS.
file(STRINGS ${PO_DIR}/LINGUAS linguas REGEX "^[^#]")
foreach(lang IN LISTS linguas)
  execute_process(COMMAND ${MSGMERGE} --quiet --update --backup=none ${PO_DIR}/${lang}.po
    ${PO_DIR}/pemblor.pot RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msgmerge failed for ${lang}.po")
  endif()
endforeach()
