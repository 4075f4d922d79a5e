# The includes of another folder of src/ written by the files of src/<folder>, for the checks of
# the folder order and of the declared dependencies. Sets, in the caller's scope, the parallel
# lists `include_files`, `include_lines` (each line with ";" written as "<semicolon>"),
# `include_paths` (what each includes) and `include_targets` (the folder each names). A file of the same folder named without its folder,
# a generated header or a path that names no folder of FOLDERS is left out.
macro(qv_folder_includes folder)
  set(include_files "")
  set(include_lines "")
  set(include_targets "")
  set(include_paths "")
  file(GLOB _qv_files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(_qv_file IN LISTS _qv_files)
    file(STRINGS ${_qv_file} _qv_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(_qv_line IN LISTS _qv_lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _qv_included
             "${_qv_line}")
      if(NOT _qv_included MATCHES "^([a-z_]+)/")
        continue()
      endif()
      if(NOT CMAKE_MATCH_1 IN_LIST FOLDERS)
        continue()
      endif()
      list(APPEND include_targets ${CMAKE_MATCH_1})
      list(APPEND include_paths ${_qv_included})
      list(APPEND include_files ${_qv_file})
      string(REPLACE ";" "<semicolon>" _qv_line "${_qv_line}")
      list(APPEND include_lines "${_qv_line}")
    endforeach()
  endforeach()
endmacro()
