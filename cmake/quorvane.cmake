# Unity builds: the source files of a library or test binary are compiled in batches of
# consecutive files (in name order), each batch one translation unit, so that the large headers
# (nlohmann/json, GoogleTest, GoogleMock, the standard library) are parsed and instantiated once
# per batch instead of once per file. A change to one file recompiles its batch. File-local names
# (anonymous namespaces, statics, test names) must therefore be distinct across the files of a
# folder. -DQV_UNITY_BUILD=OFF builds file by file, for quick rebuilds while editing one file.
option(QV_UNITY_BUILD "Compile each folder's sources and tests in batches of files" ON)
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per translation unit of a unity build")

# Debian's hardening flags (dpkg-buildflags with hardening=+all) for the code that goes into the
# program and its modules: fortified functions, the stack protector, format checks, and full
# RELRO with immediate binding. Only those flags are taken; the optimisation, debug and path
# flags stay the build type's own. Without dpkg-buildflags the build goes on unhardened.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(QV_HARDENING_COMPILE "")
set(QV_HARDENING_LINK "")
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-Wl,-z,")
        list(APPEND QV_HARDENING_LINK ${flag})
      elseif(flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security)")
        list(APPEND QV_HARDENING_COMPILE ${flag})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES QV_HARDENING_COMPILE)
  list(REMOVE_DUPLICATES QV_HARDENING_LINK)
endif()

function(qv_hardened target)
  target_compile_options(${target} PRIVATE ${QV_HARDENING_COMPILE})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} PRIVATE ${QV_HARDENING_LINK})
  endif()
endfunction()

# The build id that the executable and its two modules carry, "<version>+<stamp>": the stamp is
# made once per build folder (or given with -DQV_BUILD_STAMP=...), so the files of two builds,
# even of one version, never pass for one set.
if(NOT QV_BUILD_STAMP)
  string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef stamp)
  set(QV_BUILD_STAMP ${stamp} CACHE STRING "The build's part of the build id of the program's files")
endif()

function(qv_build_id target version)
  target_compile_definitions(${target} PRIVATE QV_BUILD_ID="${version}+${QV_BUILD_STAMP}")
endfunction()

# The test programs and the benchmarks lie outside the program's folder: they load the build's
# own modules, from the folder this file names. The program itself never looks there.
set(QV_MODULE_FOLDER_SOURCE ${CMAKE_BINARY_DIR}/tests/module_folder.cpp)
configure_file(${CMAKE_SOURCE_DIR}/tests/module_folder.cpp.in ${QV_MODULE_FOLDER_SOURCE} @ONLY)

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
  qv_hardened(qv_${folder})
endfunction()

# qv_tests(<folder> [DEPS ...]): one GoogleTest binary <folder>_tests from tests/<folder>/*.cpp.
function(qv_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "qv_tests(${folder}): tests/${folder} has no .cpp file")
  endif()
  add_executable(${folder}_tests ${sources} ${QV_MODULE_FOLDER_SOURCE})
  set_source_files_properties(${QV_MODULE_FOLDER_SOURCE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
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

# Every process a test starts carries its test run's mark in its environment: ctest sets
# QV_TEST_RUN (this build folder and a random word, made anew by each ctest run) before it starts
# any test, and each process passes it on to what it starts. Each test also carries its name
# (QV_TEST_NAME) and needs the fixture whose clean-up, the test leftover_processes
# (tests/leftover_processes.sh), runs after all of them and fails while a marked process is still
# alive, naming it. Other runs, of this build folder or another, carry other marks.
file(WRITE ${CMAKE_BINARY_DIR}/tests/test_run_mark.cmake
     "string(RANDOM LENGTH 12 run)\nset(ENV{QV_TEST_RUN} \"${CMAKE_BINARY_DIR} \${run}\")\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/tests/test_run_mark.cmake)

# Marks the tests of the calling folder as above; called at its end (cmake_language(DEFER)).
function(qv_watch_test_processes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(test STREQUAL "leftover_processes")
      continue()
    endif()
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED qv_test_processes)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT QV_TEST_NAME=${test})
    set_property(GLOBAL APPEND PROPERTY QV_WATCHED_TESTS ${test})
  endforeach()
endfunction()

# Fails the configuration when a test of any folder under `folder` is not marked: a folder of
# tests added later must call qv_watch_test_processes too.
function(qv_check_test_processes_watched folder)
  get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
  get_property(watched GLOBAL PROPERTY QV_WATCHED_TESTS)
  foreach(test IN LISTS tests)
    if(NOT test STREQUAL "leftover_processes" AND NOT test IN_LIST watched)
      message(FATAL_ERROR "The test ${test} (${folder}) is not watched for the processes it "
              "leaves: call cmake_language(DEFER CALL qv_watch_test_processes) in its folder.")
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    qv_check_test_processes_watched(${subfolder})
  endforeach()
endfunction()
