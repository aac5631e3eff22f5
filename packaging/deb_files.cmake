# Run by CPack once it has installed the files into its staging folder, before it makes
# the Debian package: the files only a Debian package carries, which an install of its
# own (cmake --install) leaves out. The Debian changelog beside the copyright file, and
# lintian's overrides.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(COPY ${CPACK_MAROVIA_DEBIAN_CHANGELOG} DESTINATION ${usr}/share/doc/marovia)
file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${CPACK_MAROVIA_LINTIAN_OVERRIDES} ${usr}/share/lintian/overrides/marovia)
