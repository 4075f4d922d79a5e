# Two checks of the folder layering that run with every build:
# - the include order: a folder of src/ includes only itself and the folders before it in
#   QV_FOLDERS (cmake/check_includes.cmake);
# - the declared dependencies: a folder includes only the folders its CMakeLists.txt links
#   (cmake/check_deps.cmake);
# - one translation unit that includes every header of src/, so two headers that define the same
#   name differently cannot both exist.

string(REPLACE ";" "," qv_folder_list "${QV_FOLDERS}")
file(GLOB_RECURSE qv_layered_files CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
set(qv_include_stamp ${CMAKE_BINARY_DIR}/include_order.stamp)
add_custom_command(
  OUTPUT ${qv_include_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DFOLDERS=${qv_folder_list}
          -DSTAMP=${qv_include_stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
  DEPENDS ${qv_layered_files} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
          ${CMAKE_SOURCE_DIR}/cmake/folder_includes.cmake
  COMMENT "Checking the include order of src/"
  VERBATIM)
add_custom_target(qv_include_order ALL DEPENDS ${qv_include_stamp})

file(GLOB qv_folder_lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/CMakeLists.txt)
set(qv_deps_stamp ${CMAKE_BINARY_DIR}/include_deps.stamp)
add_custom_command(
  OUTPUT ${qv_deps_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DFOLDERS=${qv_folder_list}
          -DSTAMP=${qv_deps_stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_deps.cmake
  DEPENDS ${qv_layered_files} ${qv_folder_lists} ${CMAKE_SOURCE_DIR}/cmake/check_deps.cmake
          ${CMAKE_SOURCE_DIR}/cmake/folder_includes.cmake
  COMMENT "Checking the includes of src/ against each folder's dependencies"
  VERBATIM)
add_custom_target(qv_include_deps ALL DEPENDS ${qv_deps_stamp})

file(GLOB_RECURSE qv_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src
     ${CMAKE_SOURCE_DIR}/src/*.h)
list(SORT qv_headers)
set(qv_all_headers_text "// Made by cmake/layering.cmake: every header of src/ in one file.\n")
foreach(header IN LISTS qv_headers)
  string(APPEND qv_all_headers_text "#include \"${header}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/all_headers.cpp CONTENT "${qv_all_headers_text}" @ONLY)
add_library(qv_all_headers OBJECT ${CMAKE_BINARY_DIR}/all_headers.cpp)
foreach(folder IN LISTS QV_FOLDERS)
  target_link_libraries(qv_all_headers PRIVATE qv_${folder})
endforeach()
