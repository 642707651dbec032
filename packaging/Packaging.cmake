# The Debian package of the tool: what it installs beside the programs (the
# copyright file, the Debian changelog, the AppStream entry) and CPack's DEB
# generator settings. The package holds whatever the project's install rules
# install, with no components: programs, manual pages, desktop entry, icons,
# translations. Build it with scripts/package/build.sh.
#
# Included from the top-level CMakeLists.txt after every folder, so that every
# program target is known here.

set(kv27_docdir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
set(kv27_deb_release 1)

# The maker's web address, the product's name and id are written once, in the
# program (packaging/Product.cmake reads them); the package and the AppStream
# entry take them from there.
set(KV27_SCREENSHOT_BASE_URL "${KV27_MAKER_URL}kv27/screenshots/" CACHE STRING
    "Web address under which the pictures in docs/ are published, ending in /; the AppStream entry's screenshots point there")

# copyright, in Debian's machine-readable format, with the licence from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kv27_license)
string(REGEX REPLACE "^MIT License\n\n" "" kv27_license "${kv27_license}")
string(REGEX REPLACE "\n+$" "" kv27_license "${kv27_license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" kv27_holder "${kv27_license}")
set(kv27_holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n\n" "\n.\n" kv27_license "${kv27_license}")
string(REGEX REPLACE "\n" "\n " kv27_license "${kv27_license}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${kv27_holder}
License: MIT

License: MIT
 ${kv27_license}
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright DESTINATION ${kv27_docdir})

# The Debian changelog; its newest entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian kv27_changelog_head LIMIT_COUNT 1)
set(kv27_deb_version ${PROJECT_VERSION}-${kv27_deb_release})
if(NOT kv27_changelog_head MATCHES "^${PROJECT_NAME} \\(${kv27_deb_version}\\) ")
  message(FATAL_ERROR "packaging/changelog.Debian: the newest entry is not ${kv27_deb_version}; add one")
endif()
find_program(KV27_GZIP gzip REQUIRED)
set(kv27_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_command(OUTPUT ${kv27_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${kv27_changelog}
  COMMAND ${KV27_GZIP} -9nf ${kv27_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
  COMMENT "Compressing the Debian changelog")
add_custom_target(kv27_changelog ALL DEPENDS ${kv27_changelog}.gz)
install(FILES ${kv27_changelog}.gz DESTINATION ${kv27_docdir})

# The AppStream entry. It lists the programs that this build installs.
set(KV27_PROVIDED_BINARIES "")
foreach(program kv27 kv27ctl kv27-sim)
  if(TARGET ${program})
    string(APPEND KV27_PROVIDED_BINARIES "\n    <binary>${program}</binary>")
  endif()
endforeach()
set(KV27_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/packaging/${KV27_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/app/${KV27_APP_ID}.metainfo.xml.in ${KV27_METAINFO} @ONLY)
install(FILES ${KV27_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# A stripped install (the package's) also drops the compiler's .comment
# section from the programs, as Debian's own packages do.
foreach(program kv27 kv27ctl kv27-sim)
  if(TARGET ${program})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endif()
endforeach()

# kv27ctl publish as a service: the unit, disabled until the administrator
# enables it, an example configuration (a conffile) and the maintainer
# scripts that make and remove the service's user. The unit goes where
# Debian 12 keeps the units of its packages.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/kv27-publish.service DESTINATION /lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/publish.conf DESTINATION /etc/kv27)
# The schema of kv27ctl publish's Sparkplug B payloads, for decoding them.
install(FILES ${PROJECT_SOURCE_DIR}/sparkplug/sparkplug_b.proto DESTINATION ${CMAKE_INSTALL_DATADIR}/kv27)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)

# CPack: kv27_1.1-1_amd64.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KV27_PACKAGER}")
set(CPACK_PACKAGE_CONTACT "${KV27_PACKAGER} <kv27@velmora.example>")
# The synopsis may not start with the package's name, so the product's name
# comes first in the long description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the KV27 two-channel analog module")
set(CPACK_PACKAGE_DESCRIPTION
"${KV27_PRODUCT_NAME_EN}.

The KV27 is a two-channel analog measuring module that answers Modbus RTU
on a serial line (RS-485 or RS-232). This package holds three programs for it:

 * kv27, the desktop tool: pick a port and its line settings, and read or
   write each of the module's registers with one button (readings, scaling
   limits, offset, input type, station address, rate, stop bits, parity,
   hardware ID, restart); every frame is shown in a monitor box. Its
   tools add a live trend of both channels with CSV recording, the backup
   and restore of a module's settings, and a scan of the station addresses.
   Its texts are Chinese, with English to choose from.
 * kv27ctl, the same module from the command line, for scripts and
   production lines: get, set, watch, backup, restore, scan and find.
 * kv27-sim, a simulated KV27 on a pseudo-terminal, for trying the tools and
   testing without hardware.

Serial devices belong to the group dialout; users of a real adapter must be
members of it.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${KV27_MAKER_URL})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${kv27_deb_release})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese: without a CJK font they are empty boxes.
# Qt's own translations only turn its standard dialogs' buttons Chinese.
# adduser: the service's user, made by the postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mbpoll")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
