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
      # -rW1: the pages' Windows text in place of the POSIX one.
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.txt
                         COMMAND sh -c "\"$0\" -man -rW1 -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
                                 ${GROFF} ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_BINARY_DIR}/${page}.txt
                         DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
                         VERBATIM)
      list(APPEND man_texts ${PROJECT_BINARY_DIR}/${page}.txt)
    endforeach()
    add_custom_target(man_texts ALL DEPENDS ${man_texts})
    install(FILES ${man_texts} DESTINATION .)
  endif()
  # The README for Windows users, with CRLF line ends; it lists the zip's
  # contents.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/README.txt
                     COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/windows/README.txt
                             ${PROJECT_BINARY_DIR}/README.txt
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/windows/README.txt
                     VERBATIM)
  add_custom_target(windows_readme ALL DEPENDS ${PROJECT_BINARY_DIR}/README.txt)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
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
