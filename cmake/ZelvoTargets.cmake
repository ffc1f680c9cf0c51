# Helpers that keep the per-folder CMake files small: each folder of src/ is one
# library made of every source file in it; each folder of tests/ is one test program.

# The third-party headers are most of the compile time: CLI11 alone takes
# about 5 s per source file, GoogleMock and Qt Widgets 1 to 4 s. Precompiled
# once per target they cost a fraction of that.
option(ZELVO_PCH "Precompile the third-party headers of the heavy targets" ON)
# CMake hands clang its precompiled header behind -Xclang with absolute paths,
# which ccache's base_dir does not rewrite: every checkout then had a key of
# its own, and a fresh clone compiled each precompiled header and every source
# using one again. The driver's own -include and -include-pch take the same
# files with paths ccache makes relative. The extension is not .pch, or the
# driver would read an old header's .pch back while making the new one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_PCH_EXTENSION .pch-zelvo)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -include <PCH_HEADER> -x c++-header)
endif()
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
    # header carries no time stamp.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endfunction()

# zelvo_units_or_precompiled(TARGET HEADER...): TARGET's sources in units of
# eight, or, with -DZELVO_UNITY=OFF, one by one with HEADERs precompiled. A
# unit parses the headers once anyway, and ccache takes a clang unit that uses
# a precompiled header only by its text, which names the checkout's absolute
# paths: a fresh clone compiled every unit of the sanitizer trees again.
function(zelvo_units_or_precompiled target)
  if(ZELVO_UNITY)
    zelvo_batch(${target})
  else()
    zelvo_precompile(${target} ${ARGN})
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
# A program that links neither Qt nor the widgets is Qt-free: its tests carry
# the label qt-free (./test runs them in the sanitizer tree only), and it is
# listed in the global property ZELVO_QT_FREE_TEST_PROGRAMS.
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
  set(label qt-free)
  foreach(dep ${ARG_DEPS})
    if(dep MATCHES "^(Qt6::|zelvo_ui$)")
      set(label qt)
    endif()
  endforeach()
  if(label STREQUAL "qt-free")
    set_property(GLOBAL APPEND PROPERTY ZELVO_QT_FREE_TEST_PROGRAMS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 LABELS ${label})
endfunction()

# zelvo_main_tree_checks(): the target main_tree_checks builds everything the
# tree builds by default but the Qt-free test programs: what ./test needs of
# the normal tree, as it runs the Qt-free tests in the sanitizer tree only.
function(zelvo_main_tree_checks)
  get_property(qt_free GLOBAL PROPERTY ZELVO_QT_FREE_TEST_PROGRAMS)
  set(wanted)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded AND NOT target IN_LIST qt_free)
        list(APPEND wanted ${target})
      endif()
    endforeach()
  endwhile()
  add_custom_target(main_tree_checks)
  if(wanted)
    add_dependencies(main_tree_checks ${wanted})
  endif()
endfunction()
