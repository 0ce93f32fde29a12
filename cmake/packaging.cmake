# `--target package` packs what `install` puts in place, with the README and
# the licence: a ZIP for Windows, a tarball elsewhere.
include(GNUInstallDirs)

if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
  # The man pages as plain text, since Windows has no man: rendered by groff
  # on the build machine (CRLF line ends, so that Notepad shows them).
  find_program(GROFF groff)
  if(GROFF)
    foreach(page carshufl rrdump rrpack)
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.txt
                         COMMAND sh -c "\"$0\" -man -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
                                 ${GROFF} ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_BINARY_DIR}/${page}.txt
                         DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
                         VERBATIM)
      list(APPEND man_texts ${PROJECT_BINARY_DIR}/${page}.txt)
    endforeach()
    add_custom_target(man_texts ALL DEPENDS ${man_texts})
    install(FILES ${man_texts} DESTINATION .)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_VENDOR carshufl)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shuffles the railway cars of RR files")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The programs ship without debug information; the build tree keeps it.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
