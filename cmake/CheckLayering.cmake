# Fails when a library of src/ includes a header of a library above it.
#   cmake -DSOURCE_DIR=<checkout> -P cmake/CheckLayering.cmake
#
# The order, lowest first: platform < model < server < store < views < shell.
# crash may use platform, model and server (and the store's service
# interfaces are not among them); update may use platform, model and server.
# Nothing outside src/platform/testing includes the platform's fakes.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(allowed_platform platform)
set(allowed_model platform model)
set(allowed_server platform model server)
set(allowed_store platform model server store crash update)
set(allowed_views platform model server store views crash update)
set(allowed_shell platform model server store views shell crash update)
set(allowed_crash platform model server crash)
set(allowed_update platform model server update)
set(libraries platform model server store views shell crash update)

set(breaks "")
foreach(lib IN LISTS libraries)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${lib}/*.h" "${SOURCE_DIR}/src/${lib}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" used "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT used IN_LIST libraries)
        continue()
      endif()
      if(NOT used IN_LIST allowed_${lib})
        list(APPEND breaks "${rel}: ${lib} includes ${header} (${used})")
      elseif(header MATCHES "^platform/testing/" AND NOT rel MATCHES "^src/platform/testing/")
        list(APPEND breaks "${rel}: only tests and tools include the fakes (${header})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaks)
  list(JOIN breaks "\n  " text)
  message(FATAL_ERROR "Layering broken:\n  ${text}")
endif()
message(STATUS "Layering holds")
