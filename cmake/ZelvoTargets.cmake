# Helpers that keep the per-folder CMake files small: each folder of src/ is one
# library made of every source file in it; each folder of tests/ is one test program.

# The third-party headers are most of the compile time: CLI11 alone takes
# about 5 s per source file, GoogleMock and Qt Widgets 1 to 4 s. Precompiled
# once per target they cost a fraction of that.
option(ZELVO_PCH "Precompile the third-party headers of the heavy targets" ON)
set(ZELVO_PCH_STD <string> <vector> <memory> <functional> <chrono> <map> <optional>)
set(ZELVO_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
set(ZELVO_PCH_CLI <CLI/CLI.hpp> <nlohmann/json.hpp>)
set(ZELVO_PCH_QT <QtWidgets/QtWidgets>)

# Every source of the command-line library instantiates the same CLI11 and
# JSON templates, and every widget source the same Qt ones: compiled eight
# sources to a unit they take a third of the time. A change to one source
# recompiles its unit; -DZELVO_UNITY=OFF compiles them one by one.
option(ZELVO_UNITY "Compile the command-line and widget libraries in units of eight sources" ON)
function(zelvo_batch target)
  if(ZELVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# zelvo_precompile(TARGET HEADER...): HEADERs precompiled for TARGET's sources.
function(zelvo_precompile target)
  if(ZELVO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    # ccache caches what uses a clang precompiled header only when the
    # header carries no time stamp; else a fresh clone compiles every test
    # source of the sanitizer trees again.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endfunction()

# zelvo_library(NAME DIR [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE file.cpp ...]):
# a static library of DIR/*.cpp but the excluded files (those of a feature
# built without), or an interface library while the folder has no sources yet.
function(zelvo_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zelvo_tests(NAME DIR [DEPS ...] [EXCLUDE file.cpp ...] [PCH ...]): one
# GoogleTest program of DIR/*.cpp but the excluded files, its tests registered
# with ctest one by one; PCH names headers to precompile besides GoogleTest's.
function(zelvo_tests name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The test programs' own code needs no full optimisation or debug tables:
  # what they test is built as the libraries are. Line tables keep a failing
  # test's backtrace readable.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  zelvo_precompile(${name} ${ZELVO_PCH_STD} ${ZELVO_PCH_TEST} ${ARG_PCH})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
