# The Debian package "soundmeters", made by "cpack -G DEB" from a build folder (tools/package.sh
# does all of it): both programs with everything the install rules put under the prefix. Its
# run-time dependencies are computed from the binaries' libraries (dpkg-shlibdeps); the fonts
# that the windows are laid out with, the recording-level mixer that their mixer buttons open
# and Qt's translations that give Qt's own dialogs and message boxes their Russian buttons are
# recommended: without them the programs still run.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The soundmeters developers")
set(CPACK_PACKAGE_CONTACT "Soundmeters Maintainers <soundmeters@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "R,C,L meter and frequency meter using the sound card")
set(CPACK_PACKAGE_DESCRIPTION
    "Two measuring instruments that turn an ordinary PC sound card into lab gear.
The R,C,L meter (ommix) plays a test tone through the component under test
and a known reference resistor and computes its resistance, capacitance or
inductance, with the nearest value of a standard component series. The
frequency meter (hertzo) shows the period and frequency of the signals on
both inputs, with calibration against a known frequency and an external
frequency divider.
Both have desktop windows in Russian, a live console, the analysis of
recordings and virtual devices to try them without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/soundmeters)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, pavucontrol, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
