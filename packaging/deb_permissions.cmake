# Run by CPack once it has installed the files into its staging folder, before it makes
# the Debian package: the permissions Debian's own packages have, whatever the umask of
# the one who packs (CPack makes the folders through it). Folders 0755, programs under
# bin/ 0755, every other file 0644.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(rwxr_xr_x OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(rw_r__r__ OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_SYMLINK ${path})
    continue()
  elseif(IS_DIRECTORY ${path} OR path MATCHES "/bin/[^/]+$")
    file(CHMOD ${path} PERMISSIONS ${rwxr_xr_x})
  else()
    file(CHMOD ${path} PERMISSIONS ${rw_r__r__})
  endif()
endforeach()
