# `--target package` packs what `install` puts in place, with the README: a ZIP
# for Windows, a tarball elsewhere.
include(GNUInstallDirs)

if(WIN32)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_VENDOR carshufl)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shuffles the railway cars of RR files")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# The programs ship without debug information; the build tree keeps it.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
