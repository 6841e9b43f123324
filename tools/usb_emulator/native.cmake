# The PSP emulated at the kernel interface (usb_emulator.c): a 32-bit program on libumockdev
# and the simulated PSP's engine, built like the host-side libusb0.dll with -m32. Needs
# libumockdev-dev:i386 and libglib2.0-dev:i386 (scripts/install-deps); without them the
# system tests on the host's real libusb-1.0 are skipped.
#   build/usb_emulator/usb_emulator
find_program(QUOVIX_PKG_CONFIG pkg-config)
set(QUOVIX_I386_PKG_CONFIG_PATH /usr/lib/i386-linux-gnu/pkgconfig)
if(QUOVIX_PKG_CONFIG)
  execute_process(COMMAND env PKG_CONFIG_PATH=${QUOVIX_I386_PKG_CONFIG_PATH}
                  ${QUOVIX_PKG_CONFIG} --cflags umockdev-1.0 glib-2.0
                  OUTPUT_VARIABLE QUOVIX_UMOCKDEV_CFLAGS RESULT_VARIABLE QUOVIX_UMOCKDEV_MISSING
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND env PKG_CONFIG_PATH=${QUOVIX_I386_PKG_CONFIG_PATH}
                  ${QUOVIX_PKG_CONFIG} --libs umockdev-1.0 glib-2.0
                  OUTPUT_VARIABLE QUOVIX_UMOCKDEV_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT QUOVIX_PKG_CONFIG OR QUOVIX_UMOCKDEV_MISSING OR
   NOT EXISTS /usr/lib/i386-linux-gnu/libumockdev-preload.so.0)
  message(WARNING "32-bit umockdev not found (scripts/install-deps installs umockdev:i386, "
                  "libumockdev-dev:i386, libglib2.0-dev:i386): the emulated PSP is not built")
  return()
endif()
separate_arguments(QUOVIX_UMOCKDEV_CFLAGS UNIX_COMMAND "${QUOVIX_UMOCKDEV_CFLAGS}")
separate_arguments(QUOVIX_UMOCKDEV_LIBS UNIX_COMMAND "${QUOVIX_UMOCKDEV_LIBS}")

set(QUOVIX_USB_EMULATOR_DIR ${CMAKE_BINARY_DIR}/usb_emulator)
file(MAKE_DIRECTORY ${QUOVIX_USB_EMULATOR_DIR})
set(QUOVIX_USB_EMULATOR_CXX tools/psp_sim/engine.cpp tools/psp_sim/scenario.cpp
  tools/psp_sim/pattern.cpp tools/usb_emulator/device_face.cpp)
set(QUOVIX_USB_EMULATOR_OBJECTS)
foreach(src ${QUOVIX_USB_EMULATOR_CXX})
  get_filename_component(name ${src} NAME_WE)
  set(obj ${QUOVIX_USB_EMULATOR_DIR}/${name}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_CXX_COMPILER} ${QUOVIX_M32_FLAGS} -c ${CMAKE_SOURCE_DIR}/${src} -o ${obj}
    DEPENDS ${CMAKE_SOURCE_DIR}/${src} ${CMAKE_SOURCE_DIR}/tools/psp_sim/psp_sim.h
            ${CMAKE_SOURCE_DIR}/tools/psp_sim/scenario.h ${CMAKE_SOURCE_DIR}/src/link/usb_abi.h
            ${CMAKE_SOURCE_DIR}/tools/usb_emulator/device_face.h
    VERBATIM)
  list(APPEND QUOVIX_USB_EMULATOR_OBJECTS ${obj})
endforeach()
add_custom_command(OUTPUT ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator.o
  COMMAND ${CMAKE_C_COMPILER} -m32 -std=gnu11 -O2 -g -Wall -Wextra -I${CMAKE_SOURCE_DIR}/tools
          ${QUOVIX_UMOCKDEV_CFLAGS} -c ${CMAKE_SOURCE_DIR}/tools/usb_emulator/usb_emulator.c
          -o ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator.o
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/usb_emulator/usb_emulator.c
          ${CMAKE_SOURCE_DIR}/tools/usb_emulator/device_face.h
  VERBATIM)
add_custom_command(OUTPUT ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator
  COMMAND ${CMAKE_CXX_COMPILER} -m32 -o ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator
          ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator.o ${QUOVIX_USB_EMULATOR_OBJECTS}
          ${QUOVIX_UMOCKDEV_LIBS} -lpthread -static-libstdc++ -static-libgcc
  DEPENDS ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator.o ${QUOVIX_USB_EMULATOR_OBJECTS}
  VERBATIM)
add_custom_target(usb_emulator ALL DEPENDS ${QUOVIX_USB_EMULATOR_DIR}/usb_emulator)

# The bridge benchmark (bridge_bench.cpp), run by hand under the emulator (docs/development.md).
add_custom_command(OUTPUT ${QUOVIX_USB_EMULATOR_DIR}/bridge_bench
  COMMAND ${CMAKE_CXX_COMPILER} ${QUOVIX_M32_FLAGS} -o ${QUOVIX_USB_EMULATOR_DIR}/bridge_bench
          ${CMAKE_SOURCE_DIR}/tools/usb_emulator/bridge_bench.cpp ${QUOVIX_USB_HOST_DIR}/usb_host.o
          -lusb-1.0 -static-libstdc++ -static-libgcc
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/usb_emulator/bridge_bench.cpp ${QUOVIX_USB_HOST_DIR}/usb_host.o
  VERBATIM)
add_custom_target(bridge_bench ALL DEPENDS ${QUOVIX_USB_EMULATOR_DIR}/bridge_bench)
# usb_host.o is the usb_host target's output: building it only there keeps a parallel build
# from compiling it twice at once (one rule would link a half-written object).
add_dependencies(bridge_bench usb_host)
