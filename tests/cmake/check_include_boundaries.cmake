# Checks that code in one folder of the repository includes from another folder only the headers that the
# other folder declares for others (morix_public_headers in its CMakeLists.txt). Tests and benchmarks reach
# internals on purpose and are not checked.
#
#   cmake -DROOT=<repository> -DPUBLIC=<file of "folder/header" lines> -P check_include_boundaries.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${PUBLIC}" _public)
set(_owners "")
foreach(_entry IN LISTS _public)
  string(REGEX REPLACE "/.*" "" _owner "${_entry}")
  list(APPEND _owners "${_owner}")
endforeach()
list(REMOVE_DUPLICATES _owners)

set(_violations "")
foreach(_folder IN LISTS _owners)
  file(GLOB_RECURSE _sources RELATIVE "${ROOT}" "${ROOT}/${_folder}/*.h" "${ROOT}/${_folder}/*.cpp"
       "${ROOT}/${_folder}/*.hlsl")
  foreach(_source IN LISTS _sources)
    file(STRINGS "${ROOT}/${_source}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" _header "${_line}")
      string(REGEX REPLACE "/.*" "" _target "${_header}")
      if(_target STREQUAL _folder OR NOT _target IN_LIST _owners)
        continue()
      endif()
      if(NOT _header IN_LIST _public)
        string(APPEND _violations "\n  ${_source} includes ${_header}, which ${_target}/ keeps to itself")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_violations)
  message(FATAL_ERROR "Headers included across folders that their folder does not offer:${_violations}")
endif()
message(STATUS "every include across folders is of a header its folder offers")
