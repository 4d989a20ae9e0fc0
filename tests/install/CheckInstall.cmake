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
  share/ombrel/help/index.html)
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

# Every picture the guide shows is installed beside it.
file(READ ${PREFIX}/share/ombrel/help/index.html page)
string(REGEX MATCHALL "src=\"[^\"]+\"" pictures "${page}")
if(NOT pictures)
  message(FATAL_ERROR "the guide shows no picture")
endif()
foreach(picture IN LISTS pictures)
  string(REGEX REPLACE "^src=\"(.*)\"$" "\\1" picture "${picture}")
  if(NOT EXISTS ${PREFIX}/share/ombrel/help/${picture})
    message(FATAL_ERROR "the guide's picture ${picture} is not installed beside it")
  endif()
endforeach()

file(READ ${PREFIX}/share/icons/hicolor/256x256/apps/ombrel.png header LIMIT 24 HEX)
# PNG signature, then the IHDR width and height: 256 × 256.
if(NOT header MATCHES "^89504e470d0a1a0a0000000d4948445200000100")
  message(FATAL_ERROR "the 256 px icon is not a 256-pixel-wide PNG: ${header}")
endif()
file(REMOVE_RECURSE ${PREFIX})
