# Run by CPack once it has installed the files into its staging folder, before it makes
# the Debian package. CPack then adds what dpkg-shlibdeps finds for the package's
# programs to Depends; a run-time package found at configure time that dpkg-shlibdeps
# names too (with the version the libraries need) is left out here, so that each
# package is named once, as dpkg-gencontrol would write the field.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_DEBIAN_PACKAGE_DEPENDS)
  return()
endif()

# The ELF files of the package, as CPack hands them to dpkg-shlibdeps.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(programs)
foreach(file IN LISTS staged)
  if(NOT IS_SYMLINK ${file})
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND programs ${file})
    endif()
  endif()
endforeach()
if(NOT programs)
  return()
endif()

find_program(MAROVIA_SHLIBDEPS dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps wants a debian/control where it runs.
set(work ${CPACK_TOPLEVEL_DIRECTORY}/marovia-shlibdeps)
file(WRITE ${work}/debian/control "")
execute_process(COMMAND ${MAROVIA_SHLIBDEPS} --ignore-missing-info -O ${programs}
                WORKING_DIRECTORY ${work}
                OUTPUT_VARIABLE substvars ERROR_VARIABLE error RESULT_VARIABLE status)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${error}")
endif()

# "shlibs:Depends=name (>= version), name | name, ..."
string(REGEX MATCH "shlibs:Depends=[^\n]*" named "${substvars}")
string(REGEX REPLACE "^shlibs:Depends=" "" named "${named}")
string(REGEX REPLACE " *\\([^)]*\\)" "" named "${named}")
string(REGEX REPLACE " *[,|] *" ";" named "${named}")

string(REPLACE ", " ";" depends "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
list(REMOVE_ITEM depends ${named})
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
