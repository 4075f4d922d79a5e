# Unity builds: the source files of a library or test binary are compiled in batches of
# consecutive files (in name order), each batch one translation unit, so that the large headers
# (nlohmann/json, GoogleTest, GoogleMock, the standard library) are parsed and instantiated once
# per batch instead of once per file. A change to one file recompiles its batch. File-local names
# (anonymous namespaces, statics, test names) must therefore be distinct across the files of a
# folder. -DQV_UNITY_BUILD=OFF builds file by file, for quick rebuilds while editing one file.
option(QV_UNITY_BUILD "Compile each folder's sources and tests in batches of files" ON)
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per translation unit of a unity build")

function(qv_unity target)
  if(QV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
  endif()
endfunction()

# qv_folder_library(<folder> [DEPS ...]): the library target qv_<folder> of src/<folder>, from
# every .cpp file in the folder. DEPS names the folders it includes (as qv_<name>) and any other
# library it links; cmake/check_deps.cmake holds the two lists against each other.
function(qv_folder_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "qv_folder_library(${folder}): src/${folder} has no .cpp file")
  endif()
  add_library(qv_${folder} STATIC ${sources})
  qv_unity(qv_${folder})
  target_include_directories(qv_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qv_${folder} PUBLIC ${ARG_DEPS})
endfunction()

# qv_tests(<folder> [DEPS ...]): one GoogleTest binary <folder>_tests from tests/<folder>/*.cpp.
function(qv_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "qv_tests(${folder}): tests/${folder} has no .cpp file")
  endif()
  add_executable(${folder}_tests ${sources})
  qv_unity(${folder}_tests)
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
