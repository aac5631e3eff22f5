# Read by CPack when the build was configured without MAROVIA_DEB_PACKAGE: the Debian
# package's run-time dependencies were not found, and a package without them is not made.
if(CPACK_GENERATOR STREQUAL "DEB")
  message(FATAL_ERROR "The build was configured without MAROVIA_DEB_PACKAGE: configure it with "
                      "-DMAROVIA_DEB_PACKAGE=ON on the system the package is for (needs dpkg).")
endif()
