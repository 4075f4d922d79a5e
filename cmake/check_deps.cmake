# Refuses an include of another folder that the including folder does not declare as a
# dependency: a file in src/<folder> may include its own headers and those of the folders named
# (as qv_<name>) in its CMakeLists.txt, in `qv_library(<folder> DEPS ...)` or a
# `target_link_libraries(qv_<folder> ...)`. Run as a script:
#   cmake -DSOURCE_DIR=<repo> -DFOLDERS=platform,records,... -DSTAMP=<file> -P check_deps.cmake
# On success it touches STAMP; on failure it lists every offending include with its file and
# line, and stops with an error.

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
    continue()
  endif()
  file(READ ${lists_file} lists_text)
  set(declared "")
  string(REGEX MATCHALL "qv_library\\([ \t\r\n]*${folder}[ \t\r\n][^)]*\\)" calls "${lists_text}")
  string(REGEX MATCHALL "target_link_libraries\\([ \t\r\n]*qv_${folder}[ \t\r\n][^)]*\\)" links
         "${lists_text}")
  foreach(call IN LISTS calls links)
    string(REGEX MATCHALL "qv_[a-z_]+" names "${call}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^qv_" "" name "${name}")
      list(APPEND declared ${name})
    endforeach()
  endforeach()

  qv_folder_includes(${folder})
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
          "Includes of folders that are not declared dependencies:\n${problems}"
          "Name the folder in the DEPS of the including folder's qv_library, or drop the "
          "include.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
