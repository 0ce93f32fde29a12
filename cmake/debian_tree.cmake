# Run by CPack after the staging install and before each package is made
# (CPACK_PRE_BUILD_SCRIPTS); only the .deb is touched, into the form Debian's
# policy asks for:
#   - the programs without the .comment and .note sections, as dh_strip
#     leaves them (CPACK_STRIP_FILES has taken the debug information);
#   - the manual pages and the README compressed with gzip -9n (no name, no
#     time stamp);
#   - /usr/share/doc/carshufl/copyright, the licence in Debian's
#     machine-readable format, made from LICENSE, which it replaces;
#   - changelog.Debian.gz from cmake/debian/changelog;
#   - zsh completions in /usr/share/zsh/vendor-completions, where Debian's
#     zsh looks for those of packages (its fpath has no
#     /usr/share/zsh/site-functions).
# The tarball keeps the tree exactly as `cmake --install` makes it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "debian_tree.cmake: no ${doc} in the staging install")
endif()
set(file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Compresses file in place to file.gz, as `gzip -9n` does.
function(gzip_9n file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian_tree.cmake: gzip -9n ${file} ended with status ${status}")
  endif()
  file(CHMOD "${file}.gz" PERMISSIONS ${file_permissions})
endfunction()

file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_CARSHUFL_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian_tree.cmake: strip ${program} ended with status ${status}")
  endif()
endforeach()

file(GLOB_RECURSE manual_pages "${root}/share/man/*")
foreach(page IN LISTS manual_pages)
  if(NOT page MATCHES "\\.gz$")
    gzip_9n("${page}")
  endif()
endforeach()
gzip_9n("${doc}/README.md")

# The licence: its copyright lines become the Copyright field, the rest its
# text, each line indented by a space and each empty line a " ." line.
file(STRINGS "${CPACK_RESOURCE_FILE_LICENSE}" licence_lines)
set(holders "")
set(text "")
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright (\\([cC]\\) )?(.*)$")
    string(APPEND holders " ${CMAKE_MATCH_2}\n")
  elseif(line STREQUAL "" AND text STREQUAL "")
  elseif(line STREQUAL "")
    string(APPEND text " .\n")
  elseif(NOT text STREQUAL "" OR NOT line STREQUAL "MIT License")
    string(APPEND text " ${line}\n")
  endif()
endforeach()
if(holders STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "debian_tree.cmake: ${CPACK_RESOURCE_FILE_LICENSE} holds no copyright line or no text")
endif()
file(WRITE "${doc}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright:${holders}"
     "License: Expat\n"
     "${text}")
file(CHMOD "${doc}/copyright" PERMISSIONS ${file_permissions})
file(REMOVE "${doc}/LICENSE")

file(COPY_FILE "${CPACK_CARSHUFL_DEBIAN_CHANGELOG}" "${doc}/changelog.Debian")
gzip_9n("${doc}/changelog.Debian")

if(IS_DIRECTORY "${root}/share/zsh/site-functions")
  file(RENAME "${root}/share/zsh/site-functions" "${root}/share/zsh/vendor-completions")
endif()
