# kv_folder_add(<source>): files of one folder in the caller's `dirs` (in
# order of first appearance) and `files_<MD5 of the folder>`.
macro(kv_folder_add src)
  get_filename_component(kv_folder_dir ${src} DIRECTORY)
  string(MD5 kv_folder_key ${kv_folder_dir})
  if(NOT DEFINED files_${kv_folder_key})
    list(APPEND dirs ${kv_folder_dir})
  endif()
  list(APPEND files_${kv_folder_key} ${src})
endmacro()

# The module libraries of areas marked UNITY are unity builds: the files of
# one folder are compiled KV_UNITY_BATCH at a time as one translation unit,
# so the headers and the templates they share (the transformation cores
# above all) are parsed and instantiated once a batch rather than once a
# file. 0 or 1 compiles every file on its own. A file with preprocessor
# conditions or macros of its own, or a using-directive or using-declaration
# at namespace scope (unindented), would leak them into the files after it
# and compiles on its own; so does every file matching the area's ALONE patterns (paths below
# the area): a file that alone takes half a minute or more would make its
# batch the longest step of the build. Batches never cross a folder, so the
# names a file keeps to itself (anonymous namespace, static) must differ
# from those of the other files of its folder: the same name would clash or,
# as an overload, quietly take another file's calls.
set(KV_UNITY_BATCH 8 CACHE STRING "Source files per translation unit of a module library")
function(kv_unity_sources target root)
  cmake_parse_arguments(U "" "" "ALONE" ${ARGN})
  if(NOT KV_UNITY_BATCH GREATER 1)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(dirs "")
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${root} ${src})
    set(alone FALSE)
    foreach(pattern IN LISTS U_ALONE)
      string(REPLACE "." "\\." regex "${pattern}")
      string(REPLACE "*" "[^/]*" regex "${regex}")
      if(rel MATCHES "^${regex}$")
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      file(STRINGS ${src} directives
           REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|define|undef)|^using namespace|^using [A-Za-z_][A-Za-z_0-9:]*::[A-Za-z_0-9]+;")
      if(directives)
        set(alone TRUE)
      endif()
    endif()
    if(alone)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    kv_folder_add(${src})
  endforeach()
  foreach(dir IN LISTS dirs)
    string(MD5 key ${dir})
    file(RELATIVE_PATH rel ${root} ${dir})
    string(MAKE_C_IDENTIFIER "${target}_${rel}" stem)
    list(LENGTH files_${key} total)
    # Batches of a folder as even as the batch size allows.
    math(EXPR batches "(${total} + ${KV_UNITY_BATCH} - 1) / ${KV_UNITY_BATCH}")
    set(i 0)
    foreach(src IN LISTS files_${key})
      math(EXPR index "${i} * ${batches} / ${total}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${stem}_${index})
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# kv_unity_compile_options(<target> OPTIONS <options>... SOURCES <files>...):
# compile options for some files of a unity-built library. A batch takes
# them as a whole, so the files must fill batches of their own (a folder of
# their own); a file compiled alone takes them itself.
function(kv_unity_compile_options target)
  cmake_parse_arguments(O "" "" "OPTIONS;SOURCES" ${ARGN})
  get_target_property(dir ${target} BINARY_DIR)
  set(groups "")
  foreach(src IN LISTS O_SOURCES)
    get_source_file_property(group ${src} UNITY_GROUP)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(group AND NOT skip)
      list(APPEND groups ${group})
    else()
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "${O_OPTIONS}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    set_source_files_properties(${dir}/CMakeFiles/${target}.dir/Unity/unity_${group}_cxx.cxx
      PROPERTIES COMPILE_OPTIONS "${O_OPTIONS}")
  endforeach()
endfunction()

# One static library per source area: kv_<area>, holding every .cpp below
# src/<area>. Areas name the areas they build on. UNITY makes the library a
# unity build (an area whose files are many and small; the JSON handlers, the
# Pex symbol files and the runtime share helper names file by file and are
# cheap to compile as they are); ALONE lists files (patterns below the area,
# * within a folder) that stay out of the batches.
function(kv_area name)
  cmake_parse_arguments(A "UNITY" "" "DEPS;ALONE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(kv_${name} STATIC ${srcs})
    target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} PUBLIC ${A_DEPS})
    if(A_UNITY)
      kv_unity_sources(kv_${name} ${CMAKE_CURRENT_SOURCE_DIR} ALONE ${A_ALONE})
    endif()
  else()
    add_library(kv_${name} INTERFACE)
    target_include_directories(kv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# Test files per translation unit. Most of a test program's build time is
# spent on the test framework's headers and templates in every file, so the
# test files of one program are compiled in batches (cmake/test_batch.cmake).
# 0 or 1 compiles every file on its own.
set(KV_TEST_BATCH 16 CACHE STRING "Test files per translation unit of a test program")
# Extra compile flags of the test programs' own code (the code under test
# keeps the configuration's flags).
set(KV_TEST_FLAGS "" CACHE STRING "Extra compile flags of the test programs")

# kv_test_sources(<target> <sources>...): adds test sources to a test
# program, its *_test.cpp files in batches. A file with
# preprocessor conditions or macros of its own, and any support file that
# defines what a header declares, compiles on its own; so does every file
# the caller lists in KV_TEST_ALONE (absolute paths): a file that alone
# takes a minute or more would hold its batch, and with it the build, that
# long on a CI machine's two cores.
function(kv_test_sources target)
  set(alone "")
  set(batched "")
  foreach(src IN LISTS ARGN)
    if(src IN_LIST KV_TEST_ALONE)
      set(directives "alone")
    elseif(KV_TEST_BATCH GREATER 1 AND src MATCHES "_test\\.cpp$")
      file(STRINGS ${src} directives REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|define|undef)")
    else()
      set(directives "alone")
    endif()
    if(directives)
      list(APPEND alone ${src})
    else()
      list(APPEND batched ${src})
    endif()
  endforeach()
  # Batches span the program's folders, in path order: a batch's share of
  # the framework's and the library's templates is compiled once for more
  # files.
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${rel}" stem)
  set(batches "")
  set(chunk "")
  set(index 0)
  list(LENGTH batched total)
  foreach(src IN LISTS batched)
    list(APPEND chunk ${src})
    list(LENGTH chunk count)
    math(EXPR total "${total} - 1")
    if(count EQUAL KV_TEST_BATCH OR total EQUAL 0)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${stem}_${index}.cpp)
      string(REPLACE ";" "|" joined "${chunk}")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DROOT=${PROJECT_SOURCE_DIR}/tests
                -DSOURCES=${joined} -P ${PROJECT_SOURCE_DIR}/cmake/test_batch.cmake
        DEPENDS ${chunk} ${PROJECT_SOURCE_DIR}/cmake/test_batch.cmake
        COMMENT "Batching ${rel} (${index})" VERBATIM)
      list(APPEND batches ${out})
      set(chunk "")
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${batches} ${alone})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  kv_test_flags(${target})
endfunction()

# kv_test_flags(<target>): the test code's own KV_TEST_FLAGS on a target.
# GCC 12 optimising the test code (Release: -O3) warns of overlaps, reads
# and accesses beyond bounds inside libstdc++'s own std::string concatenation
# and std::vector insertion, on paths no call takes (GCC 12's known false
# alarms there): off for optimised test code alone, GCC before 13 alone,
# those four warnings alone. The test build CI runs compiles the test code
# at -O0 (KV_TEST_FLAGS), where they never fire, and keeps them.
function(kv_test_flags target)
  if(KV_TEST_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${KV_TEST_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
     AND NOT KV_TEST_FLAGS MATCHES "(^| )-O0( |$)")
    target_compile_options(${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict>")
  endif()
endfunction()

# The test framework's headers, precompiled once for every test program:
# parsed in every test translation unit they cost one to three seconds each
# under the sanitizers, and precompiling them costs nine. The test programs
# share one compile line but for include folders and their own macros, which
# the framework's headers do not read (-Winvalid-pch would fail the build).
# Off with KV_TEST_PCH=OFF.
option(KV_TEST_PCH "Precompile the test framework's headers once" ON)
function(kv_test_pch target)
  if(NOT KV_TEST_PCH)
    return()
  endif()
  if(NOT TARGET kv_test_pch)
    # A program like the test programs, so that the header is compiled for
    # position-independent executables as theirs are.
    add_executable(kv_test_pch ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    target_link_libraries(kv_test_pch PRIVATE GTest::gtest GTest::gmock)
    kv_test_flags(kv_test_pch)
    target_precompile_headers(kv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM kv_test_pch)
endfunction()

# How ctest runs a test program. By default in KV_TEST_SHARDS processes, each
# running its share of the program's tests (GoogleTest sharding): starting a
# sanitized process per test case would cost more than most tests. With
# KV_TEST_EACH every test case is a ctest test of its own (ctest -R Name).
# GTEST_FILTER in the environment narrows a sharded run.
set(KV_TEST_SHARDS 4 CACHE STRING "Processes per test program")
option(KV_TEST_EACH "One ctest test per test case" OFF)
function(kv_register_tests target)
  if(KV_TEST_EACH)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    return()
  endif()
  math(EXPR last "${KV_TEST_SHARDS} - 1")
  # A temporary folder per shard and build tree: shards, and test runs of
  # other checkouts on the same machine, never share a file.
  foreach(i RANGE ${last})
    set(tmp ${CMAKE_CURRENT_BINARY_DIR}/tmp/${target}.${i})
    file(MAKE_DIRECTORY ${tmp})
    add_test(NAME ${target}.${i} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}.${i} PROPERTIES TIMEOUT 900
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${KV_TEST_SHARDS};GTEST_SHARD_INDEX=${i};TEST_TMPDIR=${tmp}")
  endforeach()
endfunction()

# One test program per test folder: every .cpp in tests/<area> (recursively),
# linked against the given libraries and GoogleTest.
function(kv_tests name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name})
  kv_test_sources(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  kv_test_pch(test_${name})
  kv_register_tests(test_${name})
endfunction()
