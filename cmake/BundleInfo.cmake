# The bundle's information dictionary. Every value is a cache variable, so a
# build (or a demo bundle) sets them on the command line without code changes:
#   cmake -DQBK_PINNED_SPKI_SHA256=... -DQBK_DESKTOP_BUILD_SECRET=...
set(QBK_SHORT_VERSION "${PROJECT_VERSION}" CACHE STRING "CFBundleShortVersionString")
set(QBK_BUNDLE_VERSION "1" CACHE STRING "CFBundleVersion")
set(QBK_DESKTOP_BUILD_SECRET "" CACHE STRING "QBKDesktopBuildSecret (App Check header value)")
set(QBK_PINNED_SPKI_SHA256 "" CACHE STRING "QBKPinnedSPKISHA256 (base64 SHA-256 of the pinned public key)")
set(QBK_UPDATE_FEED_URL "" CACHE STRING "QBKUpdateFeedURL")
set(QBK_UPDATE_DOWNLOAD_HOST "downloads.quillbrook.app" CACHE STRING "QBKUpdateDownloadHost (the one https host of the feed and the images)")
set(QBK_CODE_SIGNING_TEAM_ID "QBK4M7R2XD" CACHE STRING "QBKCodeSigningTeamID (10 characters)")
set(QBK_UPDATE_SIGNING_ANCHOR "" CACHE FILEPATH "PEM certificate that update images must chain to (a bundle resource)")
set(QBK_UPDATES_MANAGED_BY_SYSTEM "false" CACHE STRING "QBKUpdatesManagedBySystem (true: a package manager delivers updates)")
set(QBK_SERVER_URL "https://127.0.0.1:8443" CACHE STRING "Service base address of this build")
set(QBK_WEBSITE_URL "https://quillbrook.app" CACHE STRING "QBKWebsiteURL (the product web site, https; the legal pages live under it)")

# The signing anchor goes beside the executable and into the installed
# resources; without one no update image is ever accepted.
set(QBK_UPDATE_SIGNING_ANCHOR_NAME "")
if(QBK_UPDATE_SIGNING_ANCHOR)
  set(QBK_UPDATE_SIGNING_ANCHOR_NAME "update-signing-anchor.pem")
  configure_file("${QBK_UPDATE_SIGNING_ANCHOR}" "${CMAKE_BINARY_DIR}/bin/${QBK_UPDATE_SIGNING_ANCHOR_NAME}" COPYONLY)
  install(FILES "${CMAKE_BINARY_DIR}/bin/${QBK_UPDATE_SIGNING_ANCHOR_NAME}" DESTINATION "${QBK_INSTALL_RESOURCE_DIR}")
endif()

if(NOT QBK_WEBSITE_URL MATCHES "^https://[^/?#@ ]+(/[^?#@ ]*)?$")
  message(FATAL_ERROR "QBK_WEBSITE_URL must be an https address without query or fragment: ${QBK_WEBSITE_URL}")
endif()
set(QBK_INFO_FILE "${CMAKE_BINARY_DIR}/bin/Info.json")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Info.json.in" "${QBK_INFO_FILE}" @ONLY)
install(FILES "${QBK_INFO_FILE}" DESTINATION "${QBK_INSTALL_RESOURCE_DIR}")
