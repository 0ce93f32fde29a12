# `--target package` packs what `install` puts in place, with the README and
# the licence: a ZIP for Windows, a tarball and a .deb elsewhere.
include(GNUInstallDirs)

# The browser page, where the web preset has built it (CARSHUFL_WEB_PAGE):
# beside the programs in the zip, in share/carshufl elsewhere. Without it the
# packages are made as before.
if(NOT EMSCRIPTEN AND NOT WIN32)
  install(FILES ${CARSHUFL_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/carshufl OPTIONAL)
endif()

if(WIN32)
  # Every text file in the zip has CRLF line ends, so that Notepad shows its
  # lines: each is made so from its source here. The README is the one for
  # Windows users (docs/windows/README.txt, which lists the zip's contents);
  # the project's README.md, which speaks of the build and of Linux, stays
  # out.
  set(windows_texts)
  function(windows_text source name)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zip/${name}
                       COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${source} ${PROJECT_BINARY_DIR}/zip/${name}
                       DEPENDS ${source}
                       VERBATIM)
    set(windows_texts ${windows_texts} ${PROJECT_BINARY_DIR}/zip/${name} PARENT_SCOPE)
  endfunction()
  windows_text(${PROJECT_SOURCE_DIR}/docs/windows/README.txt README.txt)
  windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE)
  windows_text(${PROJECT_SOURCE_DIR}/schema/rrdump.schema.json rrdump.schema.json)
  windows_text(${PROJECT_SOURCE_DIR}/schema/rrdump-lines.schema.json rrdump-lines.schema.json)
  # The man pages as plain text, since Windows has no man: rendered by groff
  # on the build machine with -rW1, the pages' Windows text in place of the
  # POSIX one.
  find_program(GROFF groff)
  if(GROFF)
    foreach(page carshufl rrdump rrpack)
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zip/${page}.txt
                         COMMAND sh -c "\"$0\" -man -rW1 -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
                                 ${GROFF} ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_BINARY_DIR}/zip/${page}.txt
                         DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
                         VERBATIM)
      list(APPEND windows_texts ${PROJECT_BINARY_DIR}/zip/${page}.txt)
    endforeach()
  endif()
  add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION .)
  # The browser page, where the web preset has built it (CARSHUFL_WEB_PAGE),
  # beside the programs; made again on every build, since whether it is there
  # is not known beforehand.
  if(NOT EMSCRIPTEN)
    add_custom_target(windows_page ALL
                      COMMAND sh -c "if [ -f \"$0\" ]; then sed 's/$/\\r/' \"$0\" > \"$1\"; else rm -f \"$1\"; fi"
                              ${CARSHUFL_WEB_PAGE} ${PROJECT_BINARY_DIR}/zip/carshufl.html
                      VERBATIM)
    install(FILES ${PROJECT_BINARY_DIR}/zip/carshufl.html DESTINATION . OPTIONAL)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ DEB)

  # The .deb: everything install puts under the prefix, placed under /usr,
  # with Debian's copyright file and changelog and compressed manual pages
  # (cmake/debian_tree.cmake), checked by lintian (tools/check-deb).
  set(CARSHUFL_DEB_MAINTAINER "carshufl maintainers <carshufl@example.org>"
      CACHE STRING "The Maintainer field of the .deb: NAME <ADDRESS>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CARSHUFL_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "carshufl exchanges the identities of randomly chosen railway cars in an RR\n"
         "file, the layout format of an old DOS railway game, and saves the file\n"
         "safely in place: everything that is not a car identity stays as it was.\n"
         "rrdump shows an RR file as text, JSON, an SVG sketch or an HTML page, and\n"
         "rrpack turns rrdump's JSON back into an RR file.")
  # The changelog's latest entry must name the version the package gets.
  set(CPACK_CARSHUFL_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
  file(STRINGS ${CPACK_CARSHUFL_DEBIAN_CHANGELOG} latest_entry LIMIT_COUNT 1)
  set(deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  if(NOT latest_entry MATCHES "^carshufl \\(${deb_version}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog begins \"${latest_entry}\", not an entry for ${deb_version}")
  endif()
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_tree.cmake)
  set(CPACK_CARSHUFL_STRIP "${CMAKE_STRIP}")
  # Directories that install creates get the usual 0755 whatever the umask.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                  WORLD_READ WORLD_EXECUTE)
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
