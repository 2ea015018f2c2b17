# The Debian package: cpack -G DEB in the build folder writes korvan_VERSION-1_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVAN developers")
set(CPACK_PACKAGE_CONTACT "KORVAN developers <korvan@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QSL manager look-up for radio amateurs")
set(CPACK_PACKAGE_DESCRIPTION "KORVAN tells a radio amateur who handles the QSL cards of a station.
Type a call sign, compound forms such as DL/W1ABC included, and press
Enter: the left list jumps to the station and its QSL manager, and the
right list shows every other call sign that the same manager handles.
.
Records can be added, edited, deleted and date-stamped from the keyboard,
a fresh manager table can be fetched from an update server over FTP, and
the table can be exported to a dBase file. The command-line tool
korvan-data creates, fills, queries and updates the tables without a
display.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_IGNORE_FILES /build/ /\\\\.git/)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The sample list of QSL managers for the first start, and the bell the desktop's sound theme plays.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cqrlog-data, sound-theme-freedesktop")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
