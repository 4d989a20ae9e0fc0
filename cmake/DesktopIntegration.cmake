# What a Linux desktop and its package manager look for besides the programs:
# AppStream metadata, manual pages, shell completion; and the Debian package
# that carries them all (`make package`).
set(LINUX_DIR ${PROJECT_SOURCE_DIR}/resources/linux)
set(LINUX_BUILD_DIR ${PROJECT_BINARY_DIR}/linux)

configure_file(${LINUX_DIR}/io.github.ombrel.Ombrel.metainfo.xml
               ${LINUX_BUILD_DIR}/io.github.ombrel.Ombrel.metainfo.xml @ONLY)
install(FILES ${LINUX_BUILD_DIR}/io.github.ombrel.Ombrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, compressed as Debian's policy wants them (man reads either).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(MAN_PAGES)
foreach(page ombrel.1 ombrel-cli.1)
  configure_file(${LINUX_DIR}/${page} ${LINUX_BUILD_DIR}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${LINUX_BUILD_DIR}/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${LINUX_BUILD_DIR}/${page} > ${LINUX_BUILD_DIR}/${page}.gz
    DEPENDS ${LINUX_BUILD_DIR}/${page}
    VERBATIM)
  list(APPEND MAN_PAGES ${LINUX_BUILD_DIR}/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})
install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${LINUX_DIR}/ombrel-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ombrel-cli)
install(FILES ${LINUX_DIR}/_ombrel-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The Debian package: `cpack -G DEB` in the build folder, or `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_VENDOR "The Ombrel developers")
set(CPACK_PACKAGE_CONTACT "The Ombrel developers <ombrel@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hide files, folders and notes behind one master password")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Ombrel hides files, folders and short secure notes behind one master password.\n"
       "Hiding an item copies every file of it into a store inside the vault folder and\n"
       "then removes the original; unhiding puts everything back where it was. The\n"
       "command-line companion ombrel-cli works on the same vault.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/ombrel/ombrel")
# The libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time, so no library link names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-image-formats-plugins, xdg-utils, fonts-noto-core")
set(CPACK_STRIP_FILES ON)
# Only the two programs and their files: not the test framework's install rules.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
