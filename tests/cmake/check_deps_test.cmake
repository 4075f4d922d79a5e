# Runs cmake/check_deps.cmake on three small trees: one whose includes are all declared, which
# passes; one with an undeclared include past a line holding ";" and brackets, which must fail
# naming the file, the line and the missing dependency; and one with a declared folder that no
# file of the folder includes, which must fail naming the folder and the unused dependency. Run
# as a script:
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P check_deps_test.cmake

cmake_policy(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})

function(write_tree root b_lists)
  file(WRITE ${root}/src/a/CMakeLists.txt "qv_folder_library(a DEPS Threads::Threads)\n")
  file(WRITE ${root}/src/a/a.h "#pragma once\n")
  file(WRITE ${root}/src/c/CMakeLists.txt "qv_folder_library(c DEPS qv_a)\n")
  file(WRITE ${root}/src/c/c.h "#pragma once\n#include \"a/a.h\"\n")
  file(WRITE ${root}/src/b/CMakeLists.txt "${b_lists}")
  file(WRITE ${root}/src/b/b.cpp
       "#include \"b/b.h\"\n\nint x[2] = {1, 2}; int y;\n#include \"a/a.h\"\n#include \"c/c.h\"\n")
  file(WRITE ${root}/src/b/b.h "#pragma once\n#include <vector>\n")
endfunction()

function(run_check root out_result out_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DFOLDERS=a,c,b -DSTAMP=${root}/stamp
            -P ${SOURCE_DIR}/cmake/check_deps.cmake
    RESULT_VARIABLE result ERROR_VARIABLE text OUTPUT_VARIABLE ignored)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Declared in qv_folder_library and in a target_link_libraries of the folder's own target.
write_tree(${WORK_DIR}/good "qv_folder_library(b DEPS qv_a)\ntarget_link_libraries(qv_b PUBLIC qv_c)\n")
run_check(${WORK_DIR}/good result text)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/good/stamp)
  message(FATAL_ERROR "a tree with every include declared was refused:\n${text}")
endif()

# qv_c reaches b only through qv_a's own links: not declared by b.
write_tree(${WORK_DIR}/bad "qv_folder_library(b DEPS qv_a)\n")
run_check(${WORK_DIR}/bad result text)
if(result EQUAL 0 OR EXISTS ${WORK_DIR}/bad/stamp)
  message(FATAL_ERROR "an undeclared include passed")
endif()
string(FIND "${text}" "src/b/b.cpp:5: #include \"c/c.h\" (qv_c is not a DEPS of b)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the refusal does not name file, line and dependency:\n${text}")
endif()
string(FIND "${text}" "a/a.h" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a declared include was named:\n${text}")
endif()

# a declares qv_c, but none of its files includes a header of c.
write_tree(${WORK_DIR}/unused "qv_folder_library(b DEPS qv_a)\ntarget_link_libraries(qv_b PUBLIC qv_c)\n")
file(WRITE ${WORK_DIR}/unused/src/a/CMakeLists.txt "qv_folder_library(a DEPS qv_c Threads::Threads)\n")
run_check(${WORK_DIR}/unused result text)
if(result EQUAL 0 OR EXISTS ${WORK_DIR}/unused/stamp)
  message(FATAL_ERROR "an unused declared folder passed")
endif()
string(FIND "${text}" "src/a/CMakeLists.txt: qv_c is a DEPS of a, but no file of src/a includes"
       at)
if(at EQUAL -1)
  message(FATAL_ERROR "the refusal does not name the folder and the unused dependency:\n${text}")
endif()
string(FIND "${text}" "src/b/" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a folder whose declared folders are all included was named:\n${text}")
endif()
