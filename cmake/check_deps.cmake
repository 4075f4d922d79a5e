# Holds each folder's includes against its declared dependencies, the folders named (as
# qv_<name>) in its CMakeLists.txt, in `qv_folder_library(<folder> DEPS ...)` or a
# `target_link_libraries(qv_<folder> ...)`. It refuses an include of another folder that the
# including folder does not declare, and a declared folder that no file of the folder includes.
# Run as a script:
#   cmake -DSOURCE_DIR=<repo> -DFOLDERS=platform,records,... -DSTAMP=<file> -P check_deps.cmake
# On success it touches STAMP; on failure it lists every offending include with its file and
# line and every unused declared folder, and stops with an error.

cmake_policy(VERSION 3.20)
if(NOT SOURCE_DIR OR NOT FOLDERS)
  message(FATAL_ERROR "check_deps.cmake needs SOURCE_DIR and FOLDERS")
endif()
string(REPLACE "," ";" FOLDERS "${FOLDERS}") # passed comma-separated
include(${CMAKE_CURRENT_LIST_DIR}/folder_includes.cmake)

# The 1-based line of the first line of `file` that is `wanted`, read without CMake's list
# quirks (";" and brackets in source text).
function(line_of file wanted out)
  file(READ ${file} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  string(REPLACE ";" "<semicolon>" wanted "${wanted}")
  string(REPLACE "[" "<open>" wanted "${wanted}")
  string(REPLACE "]" "<close>" wanted "${wanted}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line STREQUAL wanted)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "?" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(folder IN LISTS FOLDERS)
  set(lists_file ${SOURCE_DIR}/src/${folder}/CMakeLists.txt)
  if(NOT EXISTS ${lists_file})
    message(FATAL_ERROR "src/${folder} has no CMakeLists.txt")
  endif()
  file(READ ${lists_file} lists_text)
  set(declared "")
  string(REGEX MATCHALL "qv_folder_library\\([ \t\r\n]*${folder}[ \t\r\n][^)]*\\)" calls
         "${lists_text}")
  string(REGEX MATCHALL "target_link_libraries\\([ \t\r\n]*qv_${folder}[ \t\r\n][^)]*\\)" links
         "${lists_text}")
  foreach(call IN LISTS calls links)
    # The arguments after the call's own name and its folder: the declared libraries.
    string(REGEX REPLACE "^[a-z_]+\\([ \t\r\n]*[a-z_]+" "" arguments "${call}")
    string(REGEX MATCHALL "qv_[a-z_]+" names "${arguments}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^qv_" "" name "${name}")
      if(name IN_LIST FOLDERS AND NOT name STREQUAL folder)
        list(APPEND declared ${name})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES declared)

  qv_folder_includes(${folder})
  set(unused ${declared})
  if(include_targets)
    list(REMOVE_ITEM unused ${include_targets})
  endif()
  foreach(name IN LISTS unused)
    string(APPEND problems
           "  src/${folder}/CMakeLists.txt: qv_${name} is a DEPS of ${folder}, but no file of "
           "src/${folder} includes a header of src/${name}\n")
  endforeach()
  foreach(target file line included IN ZIP_LISTS include_targets include_files include_lines
                                                include_paths)
    if(target STREQUAL folder OR target IN_LIST declared)
      continue()
    endif()
    line_of(${file} "${line}" number)
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    string(APPEND problems
           "  ${shown}:${number}: #include \"${included}\" (qv_${target} is not a DEPS of "
           "${folder})\n")
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR
          "Includes and declared dependencies of src/ that do not match:\n${problems}"
          "Name an included folder in the DEPS of the including folder's qv_folder_library, "
          "drop the include, or drop a declared folder that nothing includes.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
