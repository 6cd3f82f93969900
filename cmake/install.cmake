# Installing kavsite on Linux: the program, a man page and a bash completion,
# both written from the program's help text when it is built (so they list
# exactly the options it takes), and a .deb made by CPack.
include(GNUInstallDirs)

set(help_docs_dir ${CMAKE_BINARY_DIR}/help_docs)
add_custom_command(
  OUTPUT ${help_docs_dir}/kavsite.1 ${help_docs_dir}/kavsite
  COMMAND ${CMAKE_COMMAND} -E make_directory ${help_docs_dir}
  COMMAND ${KAVSITE_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/help_docs.py
          --kavsite $<TARGET_FILE:kavsite> --version ${PROJECT_VERSION}
          --man ${help_docs_dir}/kavsite.1 --completion ${help_docs_dir}/kavsite
  DEPENDS kavsite ${CMAKE_SOURCE_DIR}/scripts/help_docs.py
  COMMENT "Writing the man page and bash completion from the help text"
  VERBATIM)
add_custom_target(kavsite_help_docs ALL DEPENDS ${help_docs_dir}/kavsite.1 ${help_docs_dir}/kavsite)

install(TARGETS kavsite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${help_docs_dir}/kavsite.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${help_docs_dir}/kavsite DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavsite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kavsite developers <kavsite@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "static-website generator for KAV documents")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The C++ runtime is linked in; libcurl and libmicrohttpd are opened when a
# URL check or the preview server first needs them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, libmicrohttpd12")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
