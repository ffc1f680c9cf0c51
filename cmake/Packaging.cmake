# The Debian package (cpack -G DEB; scripts/package.sh builds it): what
# cmake --install puts under /usr, with dependencies found by dpkg-shlibdeps
# from the programs' shared libraries and a note about the dialout group.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo-modbus-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelvo Modbus Viewer developers")
set(CPACK_PACKAGE_CONTACT "Zelvo Modbus Viewer developers <modbus-viewer@zelvo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and command-line tool for Zelvo gas monitors on Modbus")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZELVO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zelvo-modbus-viewer shows a Zelvo gas monitor in a single grid: relay and
timer lamps, flow, the eight sensors with state, temperature, value, gas
and millivolts, and the raw holding registers. It talks Modbus RTU or ASCII
on a serial port, such as an RS-232 port or an RS-485 adapter.
.
zelvo-modbus sends Modbus client requests on a serial line, reads a gas
monitor, prints the frames heard on a line and serves a simulated gas
monitor, so that everything can be tried without hardware.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
