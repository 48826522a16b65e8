# The Debian package: cpack -G DEB in the build tree (scripts/package) makes
# halvex-vpn_<version>_amd64.deb, installed under /usr.
#
# Besides the programs and the routing script (installed by every
# `cmake --install`), the package carries the desktop start: the pkexec
# launcher, the script pkexec runs as root, the polkit action, the desktop
# entry, the icons and the Debian documents. They name /usr paths and work only
# where polkit reads its actions, so they belong to the component "package",
# which a plain `cmake --install` (scripts/run, under /usr/local) leaves out.
set(HALVEX_PACKAGE_PREFIX /usr)
set(HALVEX_PACKAGE_BINDIR ${HALVEX_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR})
set(HALVEX_PACKAGE_LIBEXECDIR ${HALVEX_PACKAGE_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/halvex-vpn)
set(HALVEX_ROOT_START ${HALVEX_PACKAGE_LIBEXECDIR}/halvex-vpn-root)
set(HALVEX_MAINTAINER "Halvex VPN developers <maintainers@halvex-vpn.invalid>")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${PROJECT_BINARY_DIR}/packaging)
configure_file(${packaging}/halvex-vpn-pkexec.in ${staged}/halvex-vpn-pkexec @ONLY)
configure_file(${packaging}/halvex-vpn-root.in ${staged}/halvex-vpn-root @ONLY)
configure_file(${packaging}/org.halvex.vpn.policy.in ${staged}/org.halvex.vpn.policy @ONLY)
configure_file(${packaging}/changelog.in ${staged}/changelog @ONLY)

# Debian wants the changelog and the manual pages compressed, without a time
# stamp in the header.
set(compressed ${staged}/changelog.gz)
add_custom_command(OUTPUT ${staged}/changelog.gz
    COMMAND gzip -9nkf ${staged}/changelog
    DEPENDS ${staged}/changelog
    VERBATIM)
foreach(page halvex-vpn.1 halvex-vpn-pkexec.1 gatewayprobe.1)
    add_custom_command(OUTPUT ${staged}/${page}.gz
        COMMAND gzip -9nc ${packaging}/${page} > ${staged}/${page}.gz
        DEPENDS ${packaging}/${page})
    list(APPEND compressed ${staged}/${page}.gz)
    list(APPEND manual_pages ${staged}/${page}.gz)
endforeach()
add_custom_target(halvex_package_files ALL DEPENDS ${compressed})

install(PROGRAMS ${staged}/halvex-vpn-pkexec DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT package EXCLUDE_FROM_ALL)
install(PROGRAMS ${staged}/halvex-vpn-root DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/halvex-vpn
    COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${staged}/org.halvex.vpn.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions
    COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${packaging}/halvex-vpn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT package EXCLUDE_FROM_ALL)
install(DIRECTORY ${packaging}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
    COMPONENT package EXCLUDE_FROM_ALL
    FILES_MATCHING PATTERN "halvex-vpn.png")
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${staged}/changelog.gz ${packaging}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvex-vpn
    COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvex-vpn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${HALVEX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${HALVEX_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# The default component (programs, routing script) and the desktop start.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HALVEX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SSL VPN client for the desktop
Halvex VPN connects to SSL VPN gateways through libopenconnect. It keeps
server profiles with protected secrets, pins the gateway's public key, and
shows the connection state, addresses, traffic and a log in a window and a
tray icon. The package also carries gatewayprobe, a console tool that
answers questions about the IPv4 routing table.")
# The libraries the binaries load (dpkg-shlibdeps), the distribution's routing
# script, and pkexec for the desktop start.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "vpnc-scripts, pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
