# The native build: the portable core with its unit tests (sanitized), fuzz targets and
# benchmarks, the Windows build as an external project, and the system tests under Wine.
include(CTest)
include(ExternalProject)
find_package(Threads REQUIRED)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-Wall -Wextra)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(QUOVIX_ASAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
set(QUOVIX_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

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
quovix_core(quovix_core_tsan -O1 -g ${QUOVIX_TSAN_FLAGS})
quovix_core(quovix_core_release -O2)

# Unit tests: tests/unit/<area>_test.cpp is one executable under ASan+UBSan;
# <area>_tsan_test.cpp runs under ThreadSanitizer. tests/unit/support/*.cpp is linked into each,
# and the watchdog that ends a program whose test hangs (tests/unit/watchdog).
file(GLOB QUOVIX_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/support/*.cpp)
file(GLOB QUOVIX_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
foreach(src ${QUOVIX_UNIT_TESTS})
  get_filename_component(name ${src} NAME_WE)
  if(name MATCHES "_tsan_test$")
    set(core quovix_core_tsan)
    set(envs "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  else()
    set(core quovix_core_asan)
    set(envs "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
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

# The include edges between the folders under src/: listed, and failed on a cycle.
add_test(NAME structure.include_cycles
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/structure/include_cycles.py ${CMAKE_SOURCE_DIR}/src)
set_tests_properties(structure.include_cycles PROPERTIES LABELS unit)

# The README and the guides it links: every link and picture leads somewhere.
add_test(NAME structure.docs_links
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/structure/docs_links.py ${CMAKE_SOURCE_DIR})
set_tests_properties(structure.docs_links PROPERTIES LABELS unit)

# Fuzz targets (clang's libFuzzer): tests/fuzz/<name>_fuzz.cpp, seeds in tests/fuzz/<name>_corpus/.
# ctest runs each briefly over its seed corpus; longer runs are done by hand (docs/development.md).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QUOVIX_FUZZ ON)
endif()
file(GLOB QUOVIX_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
if(QUOVIX_FUZZ)
  quovix_core(quovix_core_fuzz -O1 -g -fsanitize=fuzzer-no-link,address,undefined)
  foreach(src ${QUOVIX_FUZZ_TARGETS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${QUOVIX_TEST_SUPPORT})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
    target_link_libraries(${name} PRIVATE quovix_core_fuzz)
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}_corpus)
    # New inputs go to a scratch folder in the build tree, never into the committed seeds.
    set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fuzz.${name} COMMAND ${name} -max_total_time=20 -timeout=10 -rss_limit_mb=2048 ${scratch} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
  endforeach()
else()
  # Another compiler (gcc in CI): the fuzz targets are built with clang in a sub-build and
  # run there just as briefly.
  find_program(QUOVIX_CLANGXX clang++)
  if(QUOVIX_CLANGXX AND QUOVIX_FUZZ_TARGETS)
    add_test(NAME fuzz.clang_build
      COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fuzz-clang ${CMAKE_BINARY_DIR}/fuzz-clang)
    set_tests_properties(fuzz.clang_build PROPERTIES LABELS fuzz TIMEOUT 900)
  endif()
endif()

# Benchmarks (Google Benchmark): tests/bench/<name>_bench.cpp, built -O2, run by hand (docs/development.md).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB QUOVIX_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*_bench.cpp)
  foreach(src ${QUOVIX_BENCHES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -O2)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/bench)
    target_link_libraries(${name} PRIVATE quovix_core_release benchmark::benchmark)
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/bench/${name}.cmake)
      include(${CMAKE_SOURCE_DIR}/tests/bench/${name}.cmake)
    endif()
  endforeach()
endif()

include(${CMAKE_SOURCE_DIR}/cmake/UsbHost.cmake)

# The Windows build (quovix.exe and its test tools), cross-compiled with mingw-w64.
set(QUOVIX_WIN_DIR ${CMAKE_BINARY_DIR}/win)
ExternalProject_Add(windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QUOVIX_WIN_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# The Windows download (scripts/dist): quovix.exe and the guide for Windows users in one zip,
# named after the project's version. Made on every build, so that the system tests check it.
set(QUOVIX_DIST_ZIP ${CMAKE_BINARY_DIR}/dist/quovix-${PROJECT_VERSION}-win32.zip)
add_custom_target(dist ALL
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/make-dist.py ${PROJECT_VERSION}
    ${QUOVIX_WIN_DIR}/quovix.exe ${CMAKE_SOURCE_DIR}/docs/README-Windows.txt
    ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/packaging/windows/runtime-notices.txt
    ${QUOVIX_DIST_ZIP}
  COMMENT "Windows download: ${QUOVIX_DIST_ZIP}"
  VERBATIM)
add_dependencies(dist windows)
include(${CMAKE_SOURCE_DIR}/cmake/Package.cmake)

include(${CMAKE_SOURCE_DIR}/tools/virtual_joystick/native.cmake)

# System tests: the real quovix.exe under Wine on private Xvfb displays, driven from Python.
set(QUOVIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QUOVIX_SYSTEST_ENV
  "QUOVIX_WIN_DIR=${QUOVIX_WIN_DIR}"
  "QUOVIX_USB_HOST_DIR=${CMAKE_BINARY_DIR}/usb_host"
  "QUOVIX_USB_HOST_SIM_DIR=${CMAKE_BINARY_DIR}/usb_host_sim"
  "QUOVIX_USB_EMULATOR=${CMAKE_BINARY_DIR}/usb_emulator/usb_emulator"
  "QUOVIX_DIST_ZIP=${QUOVIX_DIST_ZIP}"
  "QUOVIX_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts"
  "QUOVIX_VJOY_LIB=${QUOVIX_VJOY_LIB}"
  "WINEPREFIX=${QUOVIX_WINEPREFIX}"
  "WINEARCH=win32"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")
add_test(NAME wine_up COMMAND sh ${CMAKE_SOURCE_DIR}/tests/system/wine_up.sh)
add_test(NAME wine_down COMMAND sh -c "wineserver -k </dev/null >/dev/null 2>&1; exit 0")
set_tests_properties(wine_up PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${QUOVIX_SYSTEST_ENV}")
set_tests_properties(wine_down PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${QUOVIX_SYSTEST_ENV}")

file(GLOB QUOVIX_SYSTEM_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/system/test_*.py)
foreach(src ${QUOVIX_SYSTEM_TESTS})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "^test_" "" short ${name})
  add_test(NAME system.${short}
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${src}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/system)
  set_tests_properties(system.${short} PROPERTIES FIXTURES_REQUIRED wine
    ENVIRONMENT "${QUOVIX_SYSTEST_ENV}" LABELS system TIMEOUT 600)
endforeach()

# The suites that present the picture, once more in Windows' mode (tests/system/harness.py:
# the d3d9 proxy's 60 Hz retrace and Windows' default timer).
foreach(short device_lost picture redraw settings_picture settings_window)
  add_test(NAME system.windows_mode.${short}
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/system/test_${short}.py
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/system)
  set_tests_properties(system.windows_mode.${short} PROPERTIES FIXTURES_REQUIRED wine
    ENVIRONMENT "${QUOVIX_SYSTEST_ENV};QUOVIX_WINDOWS_MODE=1" LABELS system TIMEOUT 600)
endforeach()

# A short soak run of the real program (tests/bench/soak.py; an hour by hand, docs/development.md): it
# reports the memory growth of every variant and fails only when an object or handle count
# keeps growing.
add_test(NAME system.soak_smoke
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/bench/soak.py --minutes 3 --warmup 60 --check
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/system)
set_tests_properties(system.soak_smoke PROPERTIES FIXTURES_REQUIRED wine
  ENVIRONMENT "${QUOVIX_SYSTEST_ENV}" LABELS system TIMEOUT 600)
