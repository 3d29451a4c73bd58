# kelpa_library(name SOURCES ... DEPS ...): one static library per source folder.
# The repository root is the include root, so headers are included as "foundation/Param.h".
function(kelpa_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# kelpa_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(kelpa_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "KELPA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# kelpa_bench(name SOURCES ... DEPS ...): a Google Benchmark executable; built, never run by the tests.
function(kelpa_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# kelpa_folder_library(name DEPS ...): a library of every .cpp in the calling folder, so that
# engineers adding files to one folder never edit the same list. A folder with no sources yet is skipped.
function(kelpa_folder_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    kelpa_library(${name} SOURCES ${sources} DEPS ${A_DEPS} PRIVATE_DEPS ${A_PRIVATE_DEPS})
  endif()
endfunction()

# kelpa_folder_tests(name DEPS ...): one test program of every .cpp in the calling tests folder.
function(kelpa_folder_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  kelpa_have_targets(${A_DEPS})
  if(NOT kelpa_have_targets_result)
    return()
  endif()
  if(sources)
    kelpa_test(${name} SOURCES ${sources} DEPS ${A_DEPS})
  endif()
endfunction()

# kelpa_folder_benches(prefix DEPS ...): one benchmark program per .cpp in the calling bench folder.
function(kelpa_folder_benches prefix)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  kelpa_have_targets(${A_DEPS})
  if(NOT kelpa_have_targets_result)
    return()
  endif()
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    kelpa_bench(${prefix}_${stem} SOURCES ${src} DEPS ${A_DEPS})
  endforeach()
endfunction()

# kelpa_add_folders(): adds every folder of KELPA_FOLDERS below the calling folder that has a CMakeLists.txt.
macro(kelpa_add_folders)
  foreach(dir ${KELPA_FOLDERS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# kelpa_have_targets(dep ...): sets kelpa_have_targets_result to whether every named target exists,
# so that a test or benchmark program waits for its libraries.
function(kelpa_have_targets)
  foreach(dep ${ARGN})
    if(NOT TARGET ${dep})
      set(kelpa_have_targets_result FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(kelpa_have_targets_result TRUE PARENT_SCOPE)
endfunction()

# kelpa_embed_files(target HEADER name FILES f ...): compiles the files' bytes into target as
# Binary::Obj records (see cmake/EmbedFiles.cmake), regenerated whenever a file changes. The
# declarations are in "<name>.h", on target's public include path.
function(kelpa_embed_files target)
  cmake_parse_arguments(A "" "HEADER" "FILES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(out_h ${dir}/${A_HEADER}.h)
  set(out_cpp ${dir}/${A_HEADER}.cpp)
  list(JOIN A_FILES "|" files)
  add_custom_command(
    OUTPUT ${out_h} ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DHEADER_NAME=${A_HEADER} -DOUT_H=${out_h} -DOUT_CPP=${out_cpp}
            "-DFILES=${files}" -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${A_FILES} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding ${A_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# kelpa_fuzzer(name SOURCES ... DEPS ...): a libFuzzer program, built only with KELPA_FUZZ. Run it
# on a scratch copy of its seed corpus: <name> -max_total_time=600 corpus-copy/
function(kelpa_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KELPA_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
