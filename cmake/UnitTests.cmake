# The portable core and its unit tests, shared by the native build (cmake/Native.cmake) and
# the 32-bit x86 build of the same tests (cmake/Unit32.cmake).
find_package(Threads REQUIRED)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(QUOVIX_ASAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(QUOVIX_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
set(QUOVIX_ASAN_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
set(QUOVIX_TSAN_ENV "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")

# Portable sources that are not part of quovix.exe but of its test tools (the simulated PSP's engine).
file(GLOB QUOVIX_TOOL_LOGIC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*/*.cpp)
list(FILTER QUOVIX_TOOL_LOGIC_SOURCES EXCLUDE REGEX "_win\\.cpp$|/wprobe/|/fake_[a-z0-9]+/|/usb_emulator/")

# One core library per instrumentation: asan (ASan+UBSan), tsan, and release for benchmarks.
function(quovix_core name opt)
  add_library(${name} STATIC ${QUOVIX_LOGIC_SOURCES} ${QUOVIX_TOOL_LOGIC_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
  target_compile_options(${name} PUBLIC ${ARGN} ${opt})
  target_link_options(${name} PUBLIC ${ARGN})
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()
quovix_core(quovix_core_asan -O1 -g ${QUOVIX_ASAN_FLAGS})

# Unit tests: tests/unit/<area>_test.cpp is one executable under ASan+UBSan;
# <area>_tsan_test.cpp runs under ThreadSanitizer (only where with_tsan is ON).
# tests/unit/support/*.cpp is linked into each, and the watchdog that ends a program whose
# test hangs (tests/unit/watchdog). Each is registered as the test unit.<name>.
file(GLOB QUOVIX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/support/*.cpp)
file(GLOB QUOVIX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
function(quovix_unit_tests with_tsan)
  foreach(src ${QUOVIX_UNIT_TESTS})
    get_filename_component(name ${src} NAME_WE)
    if(name MATCHES "_tsan_test$")
      if(NOT with_tsan)
        continue()
      endif()
      set(core quovix_core_tsan)
      set(envs "${QUOVIX_TSAN_ENV}")
    else()
      set(core quovix_core_asan)
      set(envs "${QUOVIX_ASAN_ENV}")
    endif()
    add_executable(${name} ${src} ${QUOVIX_TEST_SUPPORT}
      ${CMAKE_SOURCE_DIR}/tests/unit/watchdog/test_watchdog.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
    target_link_libraries(${name} PRIVATE ${core} GTest::gtest_main)
    add_test(NAME unit.${name} COMMAND ${name})
    # The watchdog ends a hung test within a minute; the time-out catches a hang outside a test.
    set_tests_properties(unit.${name} PROPERTIES ENVIRONMENT "${envs}" LABELS unit TIMEOUT 300)
  endforeach()
  # The link document's worked example, read by the test that keeps it true.
  target_compile_definitions(link_protocol_doc_test PRIVATE
    QUOVIX_LINK_PROTOCOL_DOC="${CMAKE_SOURCE_DIR}/docs/link-protocol.md")
endfunction()
