# The third-party libraries of a MinGW cross build, from Debian's packages of
# the build machine, without their CMake package files: those name
# /usr/include, which would put glibc's headers in front of MinGW's.
#
# - nlohmann-json and RapidJSON are header-only: an include folder in the build
#   tree links to their header folders and nothing else.
# - GoogleTest builds from the sources the googletest package installs.
#
# Each then has a package file in CMAKE_FIND_PACKAGE_REDIRECTS_DIR, which
# find_package() reads before anything else, so find_package(nlohmann_json 3)
# and find_package(GTest) find these targets unchanged.
include(CMakePackageConfigHelpers)

set(CARSHUFL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the cross build")

# Declares that find_package(package) is satisfied by targets this build
# already has, at the given version.
function(carshufl_provide_package package version)
  string(TOLOWER ${package} lower)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
       "# ${package} ${version}: targets defined by ${CMAKE_CURRENT_LIST_FILE}\n")
  write_basic_package_version_file(${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake
                                   VERSION ${version} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
endfunction()

# A header-only library whose headers are the folder /usr/include/<folder>.
function(carshufl_header_only target folder version)
  set(include_dir ${CMAKE_BINARY_DIR}/header-only/include)
  file(MAKE_DIRECTORY ${include_dir})
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run tools/install-deps windows")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${include_dir}/${folder} SYMBOLIC COPY_ON_ERROR)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
  string(REGEX REPLACE "::.*" "" package ${target})
  carshufl_provide_package(${package} ${version})
endfunction()

file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp json_version_lines
     REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH) +([0-9]+)[^;]*" "\\2" json_version "${json_version_lines}")
list(JOIN json_version . json_version)
carshufl_header_only(nlohmann_json::nlohmann_json nlohmann ${json_version})

file(STRINGS /usr/include/rapidjson/rapidjson.h rapidjson_version_lines
     REGEX "#define RAPIDJSON_(MAJOR|MINOR|PATCH)_VERSION ")
string(REGEX REPLACE "[^;]*_(MAJOR|MINOR|PATCH)_VERSION +([0-9]+)[^;]*" "\\2" rapidjson_version "${rapidjson_version_lines}")
list(JOIN rapidjson_version . rapidjson_version)
carshufl_header_only(RapidJSON::RapidJSON rapidjson ${rapidjson_version})

if(NOT EXISTS ${CARSHUFL_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${CARSHUFL_GOOGLETEST_SOURCE}: run tools/install-deps windows")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "")
block()
  # GoogleTest builds without link-time optimisation (which its CMake files,
  # written for CMake 3.5, would only warn about).
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)
  add_subdirectory(${CARSHUFL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endblock()
foreach(library gtest gtest_main gmock gmock_main)
  if(TARGET ${library} AND NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
file(STRINGS ${CARSHUFL_GOOGLETEST_SOURCE}/CMakeLists.txt gtest_version REGEX "set\\(GOOGLETEST_VERSION ")
string(REGEX REPLACE ".*GOOGLETEST_VERSION ([0-9.]+).*" "\\1" gtest_version "${gtest_version}")
carshufl_provide_package(GTest ${gtest_version})
