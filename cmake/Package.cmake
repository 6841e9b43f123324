# The Debian package for Linux users, build/dist/quovix_<version>_amd64.deb (CPack's DEB
# generator): quovix.exe and the bridge to the host's libusb-1.0 (usr/lib/quovix), the
# simulated PSP for `quovix --demo`, the quovix command, the PSP's udev rule, a menu entry
# with the program's icon, a man page and the copyright file. Made on every build, beside
# the Windows download, so that the tests check it.
if(NOT TARGET usb_host)
  message(WARNING "the bridge is not built, so neither is the Debian package")
  return()
endif()
find_program(QUOVIX_CONVERT convert)
find_program(QUOVIX_GZIP gzip)
if(NOT QUOVIX_CONVERT OR NOT QUOVIX_GZIP)
  message(WARNING "ImageMagick's convert or gzip is missing: the Debian package is not built")
  return()
endif()

set(QUOVIX_PKG_SRC ${CMAKE_SOURCE_DIR}/packaging/linux)
set(QUOVIX_PKG_STAGE ${CMAKE_BINARY_DIR}/package/stage)
set(QUOVIX_DEB_NAME quovix_${PROJECT_VERSION}_amd64.deb)
set(QUOVIX_DEB ${CMAKE_BINARY_DIR}/dist/${QUOVIX_DEB_NAME})
# Whoever publishes the package sets their own name and address here
# (-DQUOVIX_MAINTAINER="Name <address>"); the default is a placeholder under a reserved
# domain that no mail reaches.
set(QUOVIX_MAINTAINER "Quovix package publisher (placeholder) <publisher@quovix-package.invalid>"
  CACHE STRING "The Debian package's maintainer: the publisher's name and mail address")
file(MAKE_DIRECTORY ${QUOVIX_PKG_STAGE})

# What the package holds that the build makes: the programs without their debugging
# sections, the icons, and the compressed man page and changelog.
string(TIMESTAMP QUOVIX_PKG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${QUOVIX_PKG_SRC}/changelog.in ${QUOVIX_PKG_STAGE}/changelog @ONLY)
configure_file(${QUOVIX_PKG_SRC}/quovix.1 ${QUOVIX_PKG_STAGE}/quovix.1 @ONLY)
set(QUOVIX_PKG_BUILT
  ${QUOVIX_PKG_STAGE}/quovix.exe ${QUOVIX_PKG_STAGE}/libusb0.dll.so
  ${QUOVIX_PKG_STAGE}/demo/libusb0.dll ${QUOVIX_PKG_STAGE}/icons/256x256/apps/quovix.png
  ${QUOVIX_PKG_STAGE}/quovix.1.gz ${QUOVIX_PKG_STAGE}/changelog.gz)
add_custom_command(OUTPUT ${QUOVIX_PKG_STAGE}/quovix.exe
  COMMAND i686-w64-mingw32-strip -o ${QUOVIX_PKG_STAGE}/quovix.exe ${QUOVIX_WIN_DIR}/quovix.exe
  DEPENDS ${QUOVIX_WIN_DIR}/quovix.exe VERBATIM)
add_custom_command(OUTPUT ${QUOVIX_PKG_STAGE}/demo/libusb0.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUOVIX_PKG_STAGE}/demo
  COMMAND i686-w64-mingw32-strip -o ${QUOVIX_PKG_STAGE}/demo/libusb0.dll
          ${QUOVIX_WIN_DIR}/psp_sim/libusb0.dll
  DEPENDS ${QUOVIX_WIN_DIR}/psp_sim/libusb0.dll VERBATIM)
add_custom_command(OUTPUT ${QUOVIX_PKG_STAGE}/libusb0.dll.so
  COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
          -o ${QUOVIX_PKG_STAGE}/libusb0.dll.so ${QUOVIX_USB_HOST_DIR}/libusb0.dll.so
  DEPENDS ${QUOVIX_USB_HOST_DIR}/libusb0.dll.so VERBATIM)
add_custom_command(OUTPUT ${QUOVIX_PKG_STAGE}/icons/256x256/apps/quovix.png
  COMMAND sh ${QUOVIX_PKG_SRC}/make-icons.sh ${CMAKE_SOURCE_DIR}/res/quovix.ico
          ${QUOVIX_PKG_STAGE}/icons
  DEPENDS ${CMAKE_SOURCE_DIR}/res/quovix.ico ${QUOVIX_PKG_SRC}/make-icons.sh VERBATIM)
foreach(doc quovix.1 changelog)
  add_custom_command(OUTPUT ${QUOVIX_PKG_STAGE}/${doc}.gz
    COMMAND sh -c "gzip -9n <'${QUOVIX_PKG_STAGE}/${doc}' >'${QUOVIX_PKG_STAGE}/${doc}.gz'"
    DEPENDS ${QUOVIX_PKG_STAGE}/${doc} VERBATIM)
endforeach()

# Where everything goes (the install prefix is /usr).
set(QUOVIX_PKG_LIB lib/quovix)
install(PROGRAMS ${QUOVIX_PKG_SRC}/quovix DESTINATION bin)
install(FILES ${QUOVIX_PKG_STAGE}/quovix.exe ${QUOVIX_PKG_STAGE}/libusb0.dll.so
  ${QUOVIX_USB_HOST_DIR}/libusb0.dll DESTINATION ${QUOVIX_PKG_LIB})
# The simulated PSP beside a second name of quovix.exe: the program loads libusb0.dll from
# the folder it was started from.
install(FILES ${QUOVIX_PKG_STAGE}/demo/libusb0.dll DESTINATION ${QUOVIX_PKG_LIB}/demo)
install(CODE "file(CREATE_LINK ../quovix.exe
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUOVIX_PKG_LIB}/demo/quovix.exe\" SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/tools/psp_sim/demo.scenario DESTINATION share/quovix)
install(FILES ${CMAKE_SOURCE_DIR}/src/usb_host/70-quovix-psp.rules DESTINATION lib/udev/rules.d)
install(FILES ${QUOVIX_PKG_SRC}/quovix.desktop DESTINATION share/applications)
install(DIRECTORY ${QUOVIX_PKG_STAGE}/icons/ DESTINATION share/icons/hicolor)
install(FILES ${QUOVIX_PKG_STAGE}/quovix.1.gz DESTINATION share/man/man1)
install(FILES ${QUOVIX_PKG_SRC}/copyright ${QUOVIX_PKG_STAGE}/changelog.gz
  DESTINATION share/doc/quovix)

# CPack installs before it packs; the package is made by a target of the full build, so
# that install must not build everything again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quovix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUOVIX_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME ${QUOVIX_DEB_NAME})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC companion for the PSP: screen viewer, pad and recorder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "With a PSP connected by USB and running a plug-in that speaks Quovix's
USB link (not part of this package), Quovix shows the PSP's screen live in a
window (turned, stretched or full screen), lets a PC joystick and the keyboard
play the PSP, and saves screenshots, AVI movies and the PC's sound.
.
Quovix is a 32-bit Windows program; the quovix command runs it under Wine,
reaching the PSP through the host's libusb-1.0. quovix --demo shows it with a
simulated PSP.")
# At run time: 32-bit Wine with Direct3D on Mesa, and libc and libusb-1.0 for the bridge
# (all i386: quovix.exe and the bridge are 32-bit); xdpyinfo for the launcher's display check.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "wine (>= 8.0~), wine32:i386 (>= 8.0~), libc6:i386, libusb-1.0-0:i386, libgl1:i386, libgl1-mesa-dri:i386, x11-utils")
# Wine's own fonts and a Japanese font for the settings window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QUOVIX_PKG_SRC}/postinst ${QUOVIX_PKG_SRC}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

add_custom_target(deb ALL
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/package/${QUOVIX_DEB_NAME} ${QUOVIX_DEB}
  DEPENDS ${QUOVIX_PKG_BUILT} ${QUOVIX_PKG_SRC}/quovix ${QUOVIX_PKG_SRC}/quovix.desktop
          ${QUOVIX_PKG_SRC}/copyright ${QUOVIX_PKG_SRC}/postinst ${QUOVIX_PKG_SRC}/postrm
          ${CMAKE_SOURCE_DIR}/src/usb_host/70-quovix-psp.rules
  COMMENT "Debian package: ${QUOVIX_DEB}"
  VERBATIM)
add_dependencies(deb windows usb_host)
add_dependencies(dist deb)

# Its tests: lintian, what it holds, its quovix command against stand-in Wine tools; and,
# as root, installed with apt into a fresh Debian 12 chroot (downloads Wine: slow).
set(QUOVIX_PACKAGE_TEST_ENV "QUOVIX_DEB=${QUOVIX_DEB}" "QUOVIX_WIN_DIR=${QUOVIX_WIN_DIR}"
  "QUOVIX_USB_HOST_DIR=${QUOVIX_USB_HOST_DIR}" "QUOVIX_PACKAGE_TEST_DIR=${CMAKE_BINARY_DIR}/package-test")
add_test(NAME package.deb
  COMMAND /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/package/test_package.py
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/package)
set_tests_properties(package.deb PROPERTIES ENVIRONMENT "${QUOVIX_PACKAGE_TEST_ENV}"
  LABELS package TIMEOUT 900)
add_test(NAME package.chroot_install
  COMMAND /usr/bin/python3 -m pytest -q -s -rs -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/package/test_chroot_install.py
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/package)
# Not root: pytest skips the whole file and, having collected no test, exits 5.
set_tests_properties(package.chroot_install PROPERTIES ENVIRONMENT "${QUOVIX_PACKAGE_TEST_ENV}"
  LABELS package TIMEOUT 3600 SKIP_RETURN_CODE 5)
