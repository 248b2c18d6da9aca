# Installation and the Debian package. The profile is chosen by the name the program is
# invoked under, so the other site names are installed as symlinks next to the binary.
include(GNUInstallDirs)

set(QUENBY_LINK_NAMES morvane pantrel tessaly)

# The same links in the build tree, for the demo and for trying a build by hand.
set(quenby_link_commands)
foreach(link_name ${QUENBY_LINK_NAMES})
  list(APPEND quenby_link_commands
    COMMAND ${CMAKE_COMMAND} -E create_symlink quenby $<TARGET_FILE_DIR:quenby>/${link_name})
endforeach()
add_custom_target(quenby_links ALL ${quenby_link_commands}
  DEPENDS quenby
  COMMENT "Linking the site names to quenby in the build tree")

install(TARGETS quenby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(link_name ${QUENBY_LINK_NAMES})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${link_name}\")
    message(STATUS \"Installing: \${link} -> quenby\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK quenby \"\${link}\" SYMBOLIC)")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/man/quenby.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(link_name ${QUENBY_LINK_NAMES})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${link_name}.1\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK quenby.1 \"\${link}\" SYMBOLIC)")
endforeach()

# cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME quenby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search a family of web sites' feeds and read items as Markdown")
set(CPACK_PACKAGE_DESCRIPTION
  "quenby downloads a site's feed (RSS, Atom or JSON Feed), lists the items whose title or\n"
  "category holds a search term as a text table, or shows one item's page converted to\n"
  "Markdown. One binary serves three sites, chosen by the name it is invoked under:\n"
  "morvane (articles), pantrel (recipes) and quenby or tessaly (code snippets).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "quenby maintainers <maintainers@quenby.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Explicit runtime libraries of Debian 12, so packaging needs no dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libcurl4 (>= 7.88), libutf8proc2, liburiparser1, ca-certificates")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
