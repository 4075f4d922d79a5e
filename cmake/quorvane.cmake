# qv_library(<folder> [DEPS ...]): the library target qv_<folder> of src/<folder>, from every
# .cpp file in the folder.
function(qv_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT sources)
    return() # a folder whose first file is still being written
  endif()
  # A folder library that does not exist yet (its folder has no source file) is no dependency.
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    string(REGEX REPLACE "^qv_" "" dep_folder "${dep}")
    if(NOT TARGET ${dep} AND dep_folder IN_LIST QV_FOLDERS)
      continue()
    endif()
    list(APPEND deps ${dep})
  endforeach()
  add_library(qv_${folder} STATIC ${sources})
  target_include_directories(qv_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qv_${folder} PUBLIC ${deps})
endfunction()

# qv_tests(<folder> [DEPS ...]): one GoogleTest binary <folder>_tests from tests/<folder>/*.cpp.
function(qv_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_tests ${sources})
  target_include_directories(${folder}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${folder}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main
                        GTest::gmock)
  target_compile_definitions(${folder}_tests PRIVATE
      QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      QV_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  add_test(NAME ${folder}_tests COMMAND ${folder}_tests)
  # The test files themselves build at -O1, a quarter faster than -O2 for these template-heavy
  # files; the libraries they test keep the build's own optimisation, and the benchmarks too.
  target_compile_options(${folder}_tests PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()
