# Installation and the Debian package. The profile is chosen by the name the program is
# invoked under, so the other site names are installed as symlinks next to the binary.
include(GNUInstallDirs)

set(QUENBY_LINK_NAMES morvane pantrel tessaly)

# The same links in the build tree, for the demo and for trying a build by hand. They are the
# outputs of a command rather than of a target that always runs, so a build that has nothing to
# do (cpack's, while the tests run the binary through them) leaves them in place.
set(quenby_links)
foreach(link_name ${QUENBY_LINK_NAMES})
  set(link ${PROJECT_BINARY_DIR}/src/${link_name})
  add_custom_command(OUTPUT ${link}
    COMMAND ${CMAKE_COMMAND} -E create_symlink quenby ${link}
    DEPENDS quenby
    COMMENT "Linking ${link_name} to quenby in the build tree")
  list(APPEND quenby_links ${link})
endforeach()
add_custom_target(quenby_links ALL DEPENDS ${quenby_links})

# The manual page and the changelog are installed compressed, as Debian wants them: gzip -9
# at most, and -n so the archive keeps no name or time stamp and two builds give the same bytes.
find_program(QUENBY_GZIP gzip REQUIRED)
set(quenby_compressed)
foreach(source man/quenby.1 packaging/changelog)
  set(output ${PROJECT_BINARY_DIR}/${source}.gz)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${QUENBY_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND quenby_compressed ${output})
endforeach()
add_custom_target(quenby_compressed_docs ALL DEPENDS ${quenby_compressed})

# Directories made by the installation are 0755 whatever the umask of whoever packages it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS quenby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped binary (cmake --install --strip, and the package) keeps no compiler identification
# either, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quenby\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# Symbolic links, one per name, pointing at a file in the same directory.
function(quenby_install_links dir target suffix)
  foreach(link_name ${QUENBY_LINK_NAMES})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/${link_name}${suffix}\")
      message(STATUS \"Installing: \${link} -> ${target}\")
      file(REMOVE \"\${link}\")
      file(CREATE_LINK ${target} \"\${link}\" SYMBOLIC)")
  endforeach()
endfunction()
quenby_install_links(${CMAKE_INSTALL_BINDIR} quenby "")
install(FILES ${PROJECT_BINARY_DIR}/man/quenby.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
quenby_install_links(${CMAKE_INSTALL_MANDIR}/man1 quenby.1.gz .1.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `make package`, or cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME quenby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search a family of web sites' feeds and read items as Markdown")
# Lines of at most 79 characters: the control file indents each by one space.
set(CPACK_PACKAGE_DESCRIPTION [[
quenby reads a family of web sites from the terminal. It downloads a site's
feed (RSS, Atom or JSON Feed), lists the items whose title or category holds
the search term as a text table, or converts one item's page to Markdown
(CommonMark with GitHub Flavored Markdown tables, strikethrough and task
lists) and prints it.

One program serves three sites, chosen by the name it is invoked under:
morvane (articles), pantrel (recipes) and quenby or tessaly (code snippets).
]])
set(CPACK_PACKAGE_CONTACT "quenby maintainers <maintainers@quenby.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The shared libraries and their versions come from the binary through dpkg-shlibdeps. Every
# address the program fetches is https and servers are verified against the system's trusted
# roots, so without ca-certificates no run can succeed: a dependency, not a recommendation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_installed_size.cmake)
include(CPack)

# lintian and hardening-check on the package of this build. Sanitizer and fuzzing builds are not
# what users get, so only the plain optimised build checks its package.
if(QUENBY_BUILD_TESTS AND NOT QUENBY_SANITIZE AND NOT QUENBY_BUILD_FUZZ)
  add_test(NAME debian_package
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_package.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
