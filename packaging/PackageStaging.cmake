# Run by CPack in its staging tree, before the package is made.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# What was configured into the files (the manual page's paths) is where the
# package puts them.
if(NOT CPACK_QBK_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "The build is configured for the prefix ${CPACK_QBK_CONFIGURED_PREFIX}, the package installs "
                      "to ${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with "
                      "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} (scripts/package.sh does)")
endif()

# A copy that the package manager installs is updated by it, so the build
# settings the package carries say so, whatever the build folder's say.
set(info "${root}/${CPACK_QBK_RESOURCE_DIR}/Info.json")
if(NOT EXISTS "${info}")
  message(FATAL_ERROR "The package's build settings are missing: ${info}")
endif()
file(READ "${info}" settings)
string(JSON settings SET "${settings}" QBKUpdatesManagedBySystem "\"true\"")
file(WRITE "${info}" "${settings}\n")

# Stripped already; the compiler's notes go as well, as in Debian's own
# packages.
execute_process(COMMAND "${CPACK_QBK_STRIP}" --remove-section=.comment --remove-section=.note
                        "${root}/${CPACK_QBK_EXECUTABLE}"
                RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "Cannot strip ${root}/${CPACK_QBK_EXECUTABLE}")
endif()
