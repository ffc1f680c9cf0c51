# The extra builds of ./test, each in a build folder of its own and each of the
# Qt-free code only:
#   ZELVO_SANITIZE  AddressSanitizer and UBSan over the whole test suite; built
#                   with clang, the same tree also builds the libFuzzer targets
#                   of fuzz/, so that ./test compiles one tree less
#   ZELVO_TSAN      ThreadSanitizer over the link's engine and delivery tests
#   ZELVO_FUZZ      the libFuzzer targets alone (clang), optimised, in fuzz/
option(ZELVO_SANITIZE "Build the Qt-free code with AddressSanitizer and UBSan" OFF)
option(ZELVO_TSAN "Build the Qt-free code with ThreadSanitizer" OFF)
option(ZELVO_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

if(ZELVO_SANITIZE OR ZELVO_TSAN OR ZELVO_FUZZ)
  set(ZELVO_BUILD_QT OFF)
  # Line tables are all a sanitizer report reads; full debug information
  # would only make the compiles and links of these trees slower.
  add_compile_options(-g1)
endif()
if(ZELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(ZELVO_FUZZ_TARGETS OFF)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ZELVO_FUZZ_TARGETS ON)
  endif()
endif()
if(ZELVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZELVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZELVO_FUZZ needs clang: configure with CXX=clang++")
  endif()
  # The libraries get the fuzzer's coverage hooks; the targets add its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
