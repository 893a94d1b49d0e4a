# Installation layout and the Debian package.
#
#   cmake --install build --prefix /usr/local     program, manual page, bash completion
#   cpack --config build/CPackConfig.cmake         build/tfrunner_<version>_<arch>.deb

include(GNUInstallDirs)

install(TARGETS tfrunner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian's policy asks; -n keeps the archive free
# of the file's name and time, so the package is the same from one build to the next.
find_program(GZIP_PROGRAM gzip)
set(TFRUNNER_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/man/tfrunner.1)
if(GZIP_PROGRAM)
  set(TFRUNNER_MAN_PAGE ${PROJECT_BINARY_DIR}/tfrunner.1.gz)
  add_custom_command(
    OUTPUT ${TFRUNNER_MAN_PAGE}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${TFRUNNER_MAN_SOURCE} > ${TFRUNNER_MAN_PAGE}
    DEPENDS ${TFRUNNER_MAN_SOURCE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(manual ALL DEPENDS ${TFRUNNER_MAN_PAGE})
else()
  set(TFRUNNER_MAN_PAGE ${TFRUNNER_MAN_SOURCE})
endif()
install(FILES ${TFRUNNER_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's completion on demand from this directory, by its name.
install(FILES ${PROJECT_SOURCE_DIR}/completions/tfrunner.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tfrunner)

set(TFRUNNER_PACKAGE_CONTACT "tfrunner maintainers <tfrunner@example.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tfrunner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TFRUNNER_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run Terraform over the folders of a Git repository")
set(CPACK_PACKAGE_DESCRIPTION
    "tfrunner keeps a local clone of a Git repository of Terraform configurations up to date, \
finds its Terraform folders, lets the operator tick folders in a terminal dialog (or pick one \
in a numbered text menu), and runs version check, validation, init, plan and then apply or \
destroy in each, with an elapsed-time ticker during apply and the site's DNS registration \
tool after it.\n\
Terraform itself is not packaged by Debian: install it separately and put it on PATH.")
set(CPACK_STRIP_FILES ON)
# Directory modes in the archive must not depend on the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries (ncurses, spdlog, fmt, the C++ runtime) are read off the program by
# dpkg-shlibdeps; git is started by name, so no tool can see that it is needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git")
# ncurses-term: descriptions of terminals beyond the common ones, so the dialogs start there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-term")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
