# The Debian package: cpack -G DEB in the build folder makes
# quillbrook_<version>_<architecture>.deb from the install rules, for the
# /usr prefix, which the build must be configured with (the manual page
# names the installed paths). The libraries it needs are found by
# dpkg-shlibdeps; what the program loads at run time without linking it is
# named here.
set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME quillbrook)
set(CPACK_PACKAGE_VENDOR Quillbrook)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QBK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QBK_WEBSITE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of an office signalling service for practices")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillbrook shows the signals that the treatment rooms and staff of a medical,
dental or veterinary practice send each other, such as \"patient seated\" or
\"room ready\": a live queue with waiting times, acknowledged or marked done
from the queue or from a desktop notification. It lives in the system tray
with a panel and can show a main window.

A computer is paired with one office; the device token is kept in the
desktop's Secret Service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QBK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time without being linked: libsecret, which QtKeychain opens
# to reach the Secret Service. (Qt's X11 platform plugin, its TLS backend and
# its SVG plugins come with the libraries above.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# A Secret Service keeps the device token; desktops other than GNOME bring
# their own. Qt's Wayland platform is needed only on a Wayland session
# without XWayland (with XWayland the client runs on X11).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Last touches in the staging tree (PackageStaging.cmake): the build settings
# say that the package manager delivers updates, and the executable loses
# the sections Debian's own packages drop.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake")
set(CPACK_QBK_RESOURCE_DIR "${QBK_INSTALL_RESOURCE_DIR}")
set(CPACK_QBK_EXECUTABLE "${CMAKE_INSTALL_BINDIR}/quillbrook")
set(CPACK_QBK_STRIP "${CMAKE_STRIP}")
set(CPACK_QBK_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")
include(CPack)
