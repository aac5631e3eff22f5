# The packages of what the client loads at run time by name, which dpkg-shlibdeps cannot
# see in its ELF header: the Qt plugins it needs (the X11 platform; SVG images and icons,
# for the window icon and the toolbar glyphs), the browser engine's helper process and
# its resources, the Chinese texts of Qt and of the engine, and the fonts its windows
# ask for. Each file is looked for where this system's Qt and fontconfig put it, and
# the package that owns it here is a dependency of the Debian package: the names follow
# the system the package is built on.
#
# Qt's layout comes from its CMake package (QT6_INSTALL_*); the file names below are
# those Qt and the client open.

# The families that runtime/window_fonts.h asks for.
set(MAROVIA_FONT_FAMILIES "DejaVu Sans" "Noto Sans CJK SC" "Noto Serif CJK SC")
# The catalogues that browser/translations.cpp loads, and the engine's own texts for
# --lang=zh-CN (browser/engine_flags.h).
set(MAROVIA_QT_CATALOGUES qtbase_zh_CN.qm qtwebengine_zh_CN.qm)

# marovia_qt_runtime_files(OUT): the Qt files the client loads by name.
function(marovia_qt_runtime_files out)
  set(prefix ${QT6_INSTALL_PREFIX})
  set(files
      ${prefix}/${QT6_INSTALL_PLUGINS}/platforms/libqxcb.so
      ${prefix}/${QT6_INSTALL_PLUGINS}/imageformats/libqsvg.so
      ${prefix}/${QT6_INSTALL_PLUGINS}/iconengines/libqsvgicon.so
      ${prefix}/${QT6_INSTALL_LIBEXECS}/QtWebEngineProcess
      ${prefix}/${QT6_INSTALL_DATA}/resources/qtwebengine_resources.pak
      ${prefix}/${QT6_INSTALL_TRANSLATIONS}/qtwebengine_locales/zh-CN.pak)
  foreach(catalogue IN LISTS MAROVIA_QT_CATALOGUES)
    list(APPEND files ${prefix}/${QT6_INSTALL_TRANSLATIONS}/${catalogue})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# marovia_font_files(OUT ERRORS): the file fontconfig gives for each family, and what
# could not be found.
function(marovia_font_files out errors)
  find_program(MAROVIA_FC_MATCH fc-match)
  mark_as_advanced(MAROVIA_FC_MATCH)
  if(NOT MAROVIA_FC_MATCH)
    set(${errors} "fc-match (package fontconfig) is needed to find the fonts' files" PARENT_SCOPE)
    return()
  endif()
  set(files)
  set(problems)
  foreach(family IN LISTS MAROVIA_FONT_FAMILIES)
    # fc-match always answers with some font: it is the family's own only when the
    # family is among the names of the font it gives.
    execute_process(COMMAND ${MAROVIA_FC_MATCH} --format=%{family}\\n%{file} ${family}
                    OUTPUT_VARIABLE match RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      list(APPEND problems "fc-match '${family}' failed: ${status}")
      continue()
    endif()
    string(REPLACE "\n" ";" match "${match}")
    set(names)
    list(LENGTH match fields)
    if(fields EQUAL 2)
      list(GET match 0 names)
      list(GET match 1 file)
      string(REPLACE "," ";" names "${names}")
    endif()
    if(family IN_LIST names)
      list(APPEND files ${file})
    else()
      list(APPEND problems "no font of the family '${family}' is installed")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
  set(${errors} ${problems} PARENT_SCOPE)
endfunction()

# marovia_owning_packages(OUT ERRORS FILE...): the packages that own the files, as dpkg
# knows them on this system, each once, and the files that no package owns. A file is
# looked up by the path the client opens, then, if that is a link, by the path it
# points to.
function(marovia_owning_packages out errors)
  find_program(MAROVIA_DPKG_QUERY dpkg-query)
  mark_as_advanced(MAROVIA_DPKG_QUERY)
  set(problems)
  set(paths)
  foreach(file IN LISTS ARGN)
    if(EXISTS ${file})
      file(REAL_PATH ${file} real)
      list(APPEND paths ${file} ${real})
    else()
      list(APPEND problems "${file} is missing")
    endif()
  endforeach()
  # One query for all: "package[:arch][, package[:arch]]: path" for each path found
  # (diversions are told on lines of their own).
  set(lines)
  if(paths)
    list(REMOVE_DUPLICATES paths)
    execute_process(COMMAND ${MAROVIA_DPKG_QUERY} --search ${paths} OUTPUT_VARIABLE lines ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${lines}")
  endif()
  set(packages)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${file})
      continue()
    endif()
    file(REAL_PATH ${file} real)
    set(owner)
    foreach(path IN ITEMS ${file} ${real})
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "^diversion by " AND
           line MATCHES "^([^:]+(:[a-z0-9-]+)?(, [^:]+(:[a-z0-9-]+)?)*): (.*)$" AND
           CMAKE_MATCH_5 STREQUAL path)
          string(REGEX REPLACE ":[a-z0-9-]+" "" names "${CMAKE_MATCH_1}")
          string(REPLACE ", " ";" names "${names}")
          list(APPEND owner ${names})
        endif()
      endforeach()
      if(owner)
        break()
      endif()
    endforeach()
    if(owner)
      list(APPEND packages ${owner})
    else()
      list(APPEND problems "no package owns ${file}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  set(${out} ${packages} PARENT_SCOPE)
  set(${errors} ${problems} PARENT_SCOPE)
endfunction()

# marovia_runtime_packages(OUT ERRORS): every package the client needs at run time
# beyond its libraries.
function(marovia_runtime_packages out errors)
  marovia_qt_runtime_files(qt_files)
  marovia_font_files(font_files font_errors)
  marovia_owning_packages(packages owner_errors ${qt_files} ${font_files})
  list(SORT packages)
  set(${out} ${packages} PARENT_SCOPE)
  set(${errors} ${font_errors} ${owner_errors} PARENT_SCOPE)
endfunction()
