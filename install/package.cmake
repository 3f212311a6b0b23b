# The Debian package's files, below CMAKE_INSTALL_PREFIX (/usr), and CPack's DEB settings for
# scripts/package.sh. The demo site stays out of it.
find_program(ZBG_GZIP gzip REQUIRED)

install(TARGETS zbg zbg-harvest RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
# Stripped as Debian's own packages are: no symbols beyond those needed, no compiler notes.
find_program(ZBG_STRIP NAMES "${CMAKE_STRIP}" strip REQUIRED)
install(CODE "
    foreach(program zbg zbg-harvest)
        execute_process(COMMAND \"${ZBG_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
" COMPONENT runtime)
# Read-only, copied into each user's data folder at the user's first start.
install(FILES "${ZBG_INSTALL_SEED_DB}" DESTINATION "${CMAKE_INSTALL_DATADIR}/zbg" COMPONENT runtime)

set(ZBG_EXEC zbg)
configure_file(zbg.desktop.in "${CMAKE_CURRENT_BINARY_DIR}/zbg.desktop" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/zbg.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
        COMPONENT runtime)
zbg_install_icons()

# The changelog's newest entry names the version the package gets.
file(STRINGS package/changelog zbg_changelog_head LIMIT_COUNT 1)
if(NOT zbg_changelog_head MATCHES "^zbg \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "install/package/changelog starts with '${zbg_changelog_head}', not version ${PROJECT_VERSION}")
endif()
# The AppStream release carries the date of that entry.
file(STRINGS package/changelog zbg_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT zbg_changelog_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "install/package/changelog: no date in '${zbg_changelog_trailer}'")
endif()
set(zbg_day "${CMAKE_MATCH_1}")
set(zbg_year "${CMAKE_MATCH_3}")
set(zbg_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND zbg_months "${CMAKE_MATCH_2}" zbg_month)
math(EXPR zbg_month "${zbg_month} + 1")
string(LENGTH "${zbg_day}" zbg_day_digits)
string(LENGTH "${zbg_month}" zbg_month_digits)
if(zbg_day_digits EQUAL 1)
    set(zbg_day "0${zbg_day}")
endif()
if(zbg_month_digits EQUAL 1)
    set(zbg_month "0${zbg_month}")
endif()
set(ZBG_RELEASE_DATE "${zbg_year}-${zbg_month}-${zbg_day}")
configure_file(package/zbg.metainfo.xml.in "${CMAKE_CURRENT_BINARY_DIR}/jp.example.zbg.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/jp.example.zbg.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
        COMPONENT runtime)

install(FILES package/zbg-harvest.bash-completion DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME zbg-harvest COMPONENT runtime)

# Man pages and the changelog compressed as Debian keeps them: no name or time stamp in the gzip header.
set(zbg_gzipped)
foreach(source IN ITEMS zbg.1 zbg-harvest.1 changelog)
    set(gz "${CMAKE_CURRENT_BINARY_DIR}/${source}.gz")
    add_custom_command(OUTPUT "${gz}"
        COMMAND "${ZBG_GZIP}" -9 -n -c "${CMAKE_CURRENT_SOURCE_DIR}/package/${source}" > "${gz}"
        DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/package/${source}"
        COMMENT "Compressing ${source}")
    list(APPEND zbg_gzipped "${gz}")
endforeach()
add_custom_target(zbg_package_docs ALL DEPENDS ${zbg_gzipped})
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/zbg.1.gz" "${CMAKE_CURRENT_BINARY_DIR}/zbg-harvest.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT runtime)
install(FILES package/copyright "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/zbg" COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zbg)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_CONTACT "zbg maintainers <maintainers@zbg.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collects restaurant guide listings into a Shift-JIS CSV")
# The summary above is the synopsis line; this is the long description after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zbg searches a restaurant guide web site for every chosen area and cuisine
genre, reads each result page and shop page, and writes one 46-column row
per shop into a Shift-JIS CSV file that opens straight in Excel.
.
The package holds the window (zbg) and its command-line twin for scripts
and scheduled runs (zbg-harvest). Each user keeps the site address and the
last choices in ~/.config/zbg and the area and genre lists in
~/.local/share/zbg.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries from dpkg-shlibdeps; beside them what the window loads at run time: a Japanese font,
# Qt's svg plugins, Qt's Japanese translations, and the certificates of https sites.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libqt6svg6, qt6-translations-l10n, ca-certificates")
# xdg-utils opens the saved file; the platform themes give the desktop's own file dialog; the Wayland
# platform plugin lets the window on a Wayland desktop without X.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}")
include(CPack)
