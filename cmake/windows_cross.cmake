# What the Windows cross build takes from the build machine instead of find_package:
# header-only nlohmann/json, and GoogleTest built from Debian's sources for the target.

# The JSON headers sit in /usr/include, which must not become an include folder of the
# cross compiler (glibc's headers would shadow mingw's): a folder of the build holds a
# link to the one subfolder.
find_path(charvex_json_include nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(json_shim ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${json_shim})
if(NOT EXISTS ${json_shim}/nlohmann)
  file(CREATE_LINK ${charvex_json_include}/nlohmann ${json_shim}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${json_shim})

if(CHARVEX_TESTS)
  set(googletest_source /usr/src/googletest)
  if(NOT EXISTS ${googletest_source}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${googletest_source} (googletest package)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Recent GoogleTest defines the GTest:: names itself.
  foreach(library IN ITEMS gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
