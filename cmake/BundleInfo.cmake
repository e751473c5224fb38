# The bundle's information dictionary. Every value is a cache variable, so a
# build (or a demo bundle) sets them on the command line without code changes:
#   cmake -DQBK_PINNED_SPKI_SHA256=... -DQBK_DESKTOP_BUILD_SECRET=...
set(QBK_SHORT_VERSION "${PROJECT_VERSION}" CACHE STRING "CFBundleShortVersionString")
set(QBK_BUNDLE_VERSION "1" CACHE STRING "CFBundleVersion")
set(QBK_DESKTOP_BUILD_SECRET "" CACHE STRING "QBKDesktopBuildSecret (App Check header value)")
set(QBK_PINNED_SPKI_SHA256 "" CACHE STRING "QBKPinnedSPKISHA256 (base64 SHA-256 of the pinned public key)")
set(QBK_UPDATE_FEED_URL "" CACHE STRING "QBKUpdateFeedURL")
set(QBK_SERVER_URL "https://127.0.0.1:8443" CACHE STRING "Service base address of this build")

set(QBK_INFO_FILE "${CMAKE_BINARY_DIR}/bin/Info.json")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Info.json.in" "${QBK_INFO_FILE}" @ONLY)
