# Installs the build into a fresh folder and checks that the desktop
# integration and the user guide land where the desktop looks for them.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  bin/ombrel
  bin/ombrel-cli
  share/applications/ombrel.desktop
  share/icons/hicolor/scalable/apps/ombrel.svg
  share/icons/hicolor/256x256/apps/ombrel.png
  share/ombrel/help/index.html
  share/ombrel/help/guide.css
  share/metainfo/io.github.ombrel.Ombrel.metainfo.xml
  share/man/man1/ombrel.1.gz
  share/man/man1/ombrel-cli.1.gz
  share/bash-completion/completions/ombrel-cli
  share/zsh/vendor-completions/_ombrel-cli)
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# The desktop entry names the icon and the program that were installed.
file(STRINGS ${PREFIX}/share/applications/ombrel.desktop entry)
foreach(line IN ITEMS "Exec=ombrel" "Icon=ombrel")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()

# The guide in every language the program speaks, and every picture each page
# shows installed beside it.
set(guide_pages)
foreach(language "" .de .es .fr .ja .pt-PT .zh-Hans .zh-Hant)
  set(guide_page ${PREFIX}/share/ombrel/help/index${language}.html)
  if(NOT EXISTS ${guide_page})
    message(FATAL_ERROR "not installed: the guide's page ${guide_page}")
  endif()
  list(APPEND guide_pages ${guide_page})
endforeach()
foreach(guide_page IN LISTS guide_pages)
  file(READ ${guide_page} page)
  string(REGEX MATCHALL "src=\"[^\"]+\"" pictures "${page}")
  if(NOT pictures)
    message(FATAL_ERROR "${guide_page} shows no picture")
  endif()
  foreach(picture IN LISTS pictures)
    string(REGEX REPLACE "^src=\"(.*)\"$" "\\1" picture "${picture}")
    if(NOT EXISTS ${PREFIX}/share/ombrel/help/${picture})
      message(FATAL_ERROR "the picture ${picture} of ${guide_page} is not installed beside it")
    endif()
  endforeach()
endforeach()

file(READ ${PREFIX}/share/icons/hicolor/256x256/apps/ombrel.png header LIMIT 24 HEX)
# PNG signature, then the IHDR width and height: 256 × 256.
if(NOT header MATCHES "^89504e470d0a1a0a0000000d4948445200000100")
  message(FATAL_ERROR "the 256 px icon is not a 256-pixel-wide PNG: ${header}")
endif()

# The desktop entry offers Lock, which the installed program understands.
file(READ ${PREFIX}/share/applications/ombrel.desktop entry_text)
if(NOT entry_text MATCHES "\nActions=Lock;\n" OR NOT entry_text MATCHES "\n\\[Desktop Action Lock\\]\n"
   OR NOT "Exec=ombrel --lock" IN_LIST entry)
  message(FATAL_ERROR "the desktop entry lacks its Lock action")
endif()
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PREFIX}/bin/ombrel --help RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_QUIET)
if(NOT result EQUAL 0 OR NOT help MATCHES "--lock")
  message(FATAL_ERROR "ombrel --help does not offer --lock: ${help}")
endif()

# The validators the desktop and the software centres use, where installed.
macro(validate tool)
  find_program(${tool}_PROGRAM ${tool})
  if(${tool}_PROGRAM)
    execute_process(COMMAND ${${tool}_PROGRAM} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${tool} ${ARGN} failed:\n${out}")
    endif()
  else()
    message(STATUS "${tool} not found: not checked")
  endif()
endmacro()
validate(desktop-file-validate ${PREFIX}/share/applications/ombrel.desktop)
validate(appstreamcli validate --no-net ${PREFIX}/share/metainfo/io.github.ombrel.Ombrel.metainfo.xml)
validate(zsh -n ${PREFIX}/share/zsh/vendor-completions/_ombrel-cli)

file(READ ${PREFIX}/share/metainfo/io.github.ombrel.Ombrel.metainfo.xml metainfo)
foreach(part "<launchable type=\"desktop-id\">ombrel.desktop</launchable>" "<release version=\"${VERSION}\"")
  string(FIND "${metainfo}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the metainfo lacks ${part}")
  endif()
endforeach()

# The manual pages: no warning from groff, and ombrel-cli(1) names every
# command, subcommand and option that ombrel-cli's own help names.
find_program(GROFF_PROGRAM groff)
find_program(GZIP_PROGRAM gzip)
if(GROFF_PROGRAM AND GZIP_PROGRAM)
  foreach(page ombrel ombrel-cli)
    execute_process(COMMAND ${GZIP_PROGRAM} -dc ${PREFIX}/share/man/man1/${page}.1.gz OUTPUT_FILE ${PREFIX}/${page}.1)
    execute_process(COMMAND ${GROFF_PROGRAM} -man -ww -Tutf8 -P-cbou ${PREFIX}/${page}.1
                    RESULT_VARIABLE result OUTPUT_VARIABLE text_${page} ERROR_VARIABLE warnings)
    if(NOT result EQUAL 0 OR warnings)
      message(FATAL_ERROR "groff finds fault with ${page}(1): ${warnings}")
    endif()
  endforeach()
  string(REGEX REPLACE "[ \n]+" " " manual "${text_ombrel-cli}")
  string(REPLACE "‐" "-" manual "${manual}")
  execute_process(COMMAND ${PREFIX}/bin/ombrel-cli --help OUTPUT_VARIABLE help)
  string(REGEX MATCHALL "\n  [a-z]+ " commands "${help}")
  if(NOT commands)
    message(FATAL_ERROR "ombrel-cli --help names no command")
  endif()
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    execute_process(COMMAND ${PREFIX}/bin/ombrel-cli ${command} --help OUTPUT_VARIABLE usage)
    # "Usage: ombrel-cli note add TITLE" names the subcommand "note add".
    string(REGEX MATCHALL "ombrel-cli ${command}( [a-z]+)?" forms "${usage}")
    string(REGEX MATCHALL "--[a-z]+" options "${usage}")
    foreach(word IN LISTS forms options)
      string(REPLACE "ombrel-cli " "" word "${word}")
      string(FIND "${manual}" "${word}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "ombrel-cli(1) does not document '${word}'")
      endif()
    endforeach()
  endforeach()
  execute_process(COMMAND ${PREFIX}/bin/ombrel --help OUTPUT_VARIABLE help)
  string(REGEX MATCHALL "--[a-z]+" options "${help}")
  string(REPLACE "‐" "-" manual "${text_ombrel}")
  foreach(option IN LISTS options)
    string(FIND "${manual}" "${option}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "ombrel(1) does not document ${option}")
    endif()
  endforeach()
else()
  message(STATUS "groff or gzip not found: the manual pages are not checked")
endif()

# Tab in bash offers what ombrel-cli understands.
find_program(BASH_PROGRAM bash)
if(BASH_PROGRAM AND EXISTS /usr/share/bash-completion/bash_completion)
  execute_process(COMMAND ${BASH_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/check-completion.bash ${PREFIX}
                  RESULT_VARIABLE result ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the bash completion falls short:\n${out}")
  endif()
else()
  message(STATUS "bash-completion not found: the bash completion is not checked")
endif()
file(REMOVE_RECURSE ${PREFIX})
