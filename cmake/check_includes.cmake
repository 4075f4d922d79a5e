# Refuses an include that goes up or sideways in the folder order: a file in src/<folder> may
# include its own folder's headers and those of folders that come before it in FOLDERS, nothing
# else of src/. Run as a script:
#   cmake -DSOURCE_DIR=<repo> -DFOLDERS=platform,records,... -DSTAMP=<file> -P check_includes.cmake
# On success it touches STAMP; on failure it lists every offending line and stops with an error.

cmake_policy(VERSION 3.20)
if(NOT SOURCE_DIR OR NOT FOLDERS)
  message(FATAL_ERROR "check_includes.cmake needs SOURCE_DIR and FOLDERS")
endif()
string(REPLACE "," ";" FOLDERS "${FOLDERS}") # passed comma-separated

include(${CMAKE_CURRENT_LIST_DIR}/folder_includes.cmake)

set(problems "")
foreach(folder IN LISTS FOLDERS)
  list(FIND FOLDERS ${folder} own_rank)
  qv_folder_includes(${folder})
  foreach(target file included IN ZIP_LISTS include_targets include_files include_paths)
    list(FIND FOLDERS ${target} target_rank)
    if(target_rank GREATER own_rank)
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      string(APPEND problems "  ${shown}: #include \"${included}\" (${target} comes after ${folder})\n")
    endif()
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
