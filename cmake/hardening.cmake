# The distribution's hardening flags on every target of the project, compile and link:
# those that dpkg-buildflags adds with hardening=+all (stack protector, fortified C
# library calls, format checks, read-only relocations bound at start-up, and whatever
# else this system's dpkg counts as hardening). They are asked of dpkg-buildflags when
# it exists, so that the build follows the system it runs on; where it does not, the
# compiler's own defaults stand. Flags of other features (optimisation, debug
# information, file prefix maps) are left to the build type: only what hardening=+all
# adds over hardening=-all is taken.
#
# _FORTIFY_SOURCE needs optimisation, so it is applied to the optimised build types
# only, and never together with the sanitizers, which replace the C library's checks
# with their own.
option(MAROVIA_HARDENING "build with the hardening flags of dpkg-buildflags, where it exists" ON)

find_program(MAROVIA_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(MAROVIA_DPKG_BUILDFLAGS)

# marovia_dpkg_buildflags(OUT FLAG HARDENING): the flags of FLAG (CXXFLAGS, CPPFLAGS,
# LDFLAGS) as a list, with DEB_BUILD_MAINT_OPTIONS=hardening=HARDENING.
function(marovia_dpkg_buildflags out flag hardening)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${hardening}
                          ${MAROVIA_DPKG_BUILDFLAGS} --get ${flag}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE flags ERROR_VARIABLE error
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed: ${error}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(MAROVIA_HARDENING AND MAROVIA_DPKG_BUILDFLAGS)
  foreach(flag CPPFLAGS CXXFLAGS LDFLAGS)
    marovia_dpkg_buildflags(with ${flag} +all)
    marovia_dpkg_buildflags(without ${flag} -all)
    set(added ${with})
    if(without)
      list(REMOVE_ITEM added ${without})
    endif()
    set(hardening_${flag} ${added})
  endforeach()

  set(fortify ${hardening_CPPFLAGS})
  list(FILTER fortify INCLUDE REGEX "^-[DU]_FORTIFY_SOURCE")
  list(FILTER hardening_CPPFLAGS EXCLUDE REGEX "^-[DU]_FORTIFY_SOURCE")

  add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
  set(summary ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS})
  if(fortify AND (MAROVIA_SANITIZE OR MAROVIA_FUZZ))
    list(APPEND summary "(not ${fortify}: sanitizers)")
  elseif(fortify)
    foreach(option IN LISTS fortify)
      add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${option}>")
    endforeach()
    list(APPEND summary "${fortify} (optimised builds)")
  endif()
  list(JOIN summary " " summary)
  message(STATUS "Hardening flags of dpkg-buildflags: ${summary}")
elseif(MAROVIA_HARDENING)
  message(STATUS "Hardening flags: no dpkg-buildflags here; the compiler's defaults stand")
endif()
