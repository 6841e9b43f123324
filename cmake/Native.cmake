# The native build: the portable core with its unit tests (sanitized), fuzz targets and
# benchmarks, the Windows build as an external project, and the system tests under Wine.
include(CTest)
include(ExternalProject)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-Wall -Wextra)

include(${CMAKE_SOURCE_DIR}/cmake/UnitTests.cmake)
quovix_core(quovix_core_tsan -O1 -g ${QUOVIX_TSAN_FLAGS})
quovix_core(quovix_core_release -O2)
quovix_unit_tests(ON)

# The same unit tests once more as 32-bit x86, as quovix.exe runs (cmake/Unit32.cmake), each
# registered as unit32.<name>. Without a 32-bit compiler (gcc-multilib) they are left out.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-m32 -fsanitize=address,undefined")
set(CMAKE_REQUIRED_LINK_OPTIONS -m32 -fsanitize=address,undefined)
check_cxx_source_compiles("#include <thread>\nint main() { return 0; }" QUOVIX_HAVE_UNIT32)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QUOVIX_HAVE_UNIT32)
  set(QUOVIX_UNIT32_DIR ${CMAKE_BINARY_DIR}/unit32)
  set(QUOVIX_M32_ARCH "-m32 -march=pentiumpro")
  ExternalProject_Add(unit32
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${QUOVIX_UNIT32_DIR}
    CMAKE_ARGS -DQUOVIX_UNIT32=ON -DCMAKE_BUILD_TYPE=Debug
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      "-DCMAKE_C_FLAGS=${QUOVIX_M32_ARCH}" "-DCMAKE_CXX_FLAGS=${QUOVIX_M32_ARCH}"
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  foreach(src ${QUOVIX_UNIT_TESTS})
    get_filename_component(name ${src} NAME_WE)
    if(NOT name MATCHES "_tsan_test$")
      add_test(NAME unit32.${name} COMMAND ${QUOVIX_UNIT32_DIR}/${name})
      set_tests_properties(unit32.${name} PROPERTIES ENVIRONMENT "${QUOVIX_ASAN_ENV}"
        LABELS "unit;unit32" TIMEOUT 300)
    endif()
  endforeach()
else()
  message(WARNING "g++ cannot build 32-bit x86 code with ASan (g++-multilib): the unit tests "
                  "run as x86-64 only")
endif()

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
