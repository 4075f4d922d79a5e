# Refuses an include that goes up or sideways in the folder order: a file in src/<folder> may
# include its own folder's headers and those of folders that come before it in FOLDERS, nothing
# else of src/. Run as a script:
#   cmake -DSOURCE_DIR=<repo> -DFOLDERS=platform,records,... -DSTAMP=<file> -P check_includes.cmake
# On success it touches STAMP; on failure it lists every offending line and stops with an error.

if(NOT SOURCE_DIR OR NOT FOLDERS)
  message(FATAL_ERROR "check_includes.cmake needs SOURCE_DIR and FOLDERS")
endif()
string(REPLACE "," ";" FOLDERS "${FOLDERS}") # passed comma-separated

set(problems "")
list(LENGTH FOLDERS folder_count)
foreach(folder IN LISTS FOLDERS)
  list(FIND FOLDERS ${folder} own_rank)
  file(GLOB files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "^([a-z_]+)/")
        continue() # a file of the same folder named without its folder, or a generated header
      endif()
      set(target ${CMAKE_MATCH_1})
      list(FIND FOLDERS ${target} target_rank)
      if(target_rank EQUAL -1)
        continue() # not a folder of src/ (a test helper, a generated file)
      endif()
      if(target_rank GREATER own_rank)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        string(APPEND problems "  ${shown}: #include \"${included}\" (${target} comes after ${folder})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  string(REPLACE ";" " < " shown_order "${FOLDERS}")
  message(FATAL_ERROR
          "Includes against the folder order (${shown_order}):\n${problems}"
          "A folder may include only itself and the folders before it; move the shared part down "
          "or hand it over through an interface of the lower folder.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
