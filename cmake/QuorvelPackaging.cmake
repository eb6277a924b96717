# Install components and the Debian packages made from them (cpack -G DEB in the build tree).
#
#   library      libquorvel0        the C API's shared library (its soname, libquorvel.so.0)
#   development  libquorvel-dev     header, CMake package, pkg-config file, the .so link
#   daemon       quorveld           the HTTP daemon, its hardened systemd unit, its documents
#   tools        quorvel-tools      quorvel (requests on a data file) and quorvel-store
#   demo         quorvel-demo-data  the demonstration knowledge file, not for clinical use
#
# Packages are built from a tree configured with CMAKE_INSTALL_PREFIX=/usr (docs/packaging.md).
# Runtime dependencies come from dpkg-shlibdeps; the development package depends on the library
# package of the same version.
include(GNUInstallDirs)

# Where systemd looks for the units of installed packages, relative to the prefix.
set(QUORVEL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Folder for quorveld's systemd unit, relative to the install prefix")

# The store tool's target is defined in tools/store; installing it from here keeps every
# packaging rule of the tools in one place.
install(TARGETS quorvel-store RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The unit names the daemon by its installed path.
file(READ ${PROJECT_SOURCE_DIR}/deploy/systemd/quorveld.service quorvel_unit)
string(REPLACE "/usr/bin/quorveld" "${CMAKE_INSTALL_FULL_BINDIR}/quorveld" quorvel_unit
               "${quorvel_unit}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/deploy/quorveld.service CONTENT "${quorvel_unit}")
install(FILES ${PROJECT_BINARY_DIR}/deploy/quorveld.service
        DESTINATION ${QUORVEL_SYSTEMD_UNIT_DIR} COMPONENT daemon)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host.md ${PROJECT_SOURCE_DIR}/docs/operations.md
              ${PROJECT_SOURCE_DIR}/docs/openapi.yaml ${PROJECT_SOURCE_DIR}/docs/cds-hooks.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorveld COMPONENT daemon)

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvel developers <quorvel-dev@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvel.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The install step runs with DESTDIR, so rules that write to the prefix themselves (the
# pkg-config file) name the final prefix, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL library development daemon tools demo)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libquorvel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file (and the ldconfig trigger) so that programs built against the library get a
# dependency on this package.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
    "Quorvel drug-information engine, shared library\n\
The C API of the Quorvel engine: programs open a read-only knowledge file and\n\
send it XML requests (catalogue look-ups, name searches, interaction screening,\n\
dose-range checking) in-process.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorvel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkg-config, cmake")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Quorvel drug-information engine, development files\n\
The header of the C API, its CMake package (find_package(quorvel), target\n\
quorvel::quorvel) and its pkg-config file.")

set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME quorveld)
set(CPACK_DEBIAN_DAEMON_PACKAGE_SECTION net)
set(CPACK_DEBIAN_DAEMON_PACKAGE_SUGGESTS "quorvel-tools, quorvel-demo-data")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/packaging/quorveld/postinst
    ${PROJECT_SOURCE_DIR}/cmake/packaging/quorveld/prerm
    ${PROJECT_SOURCE_DIR}/cmake/packaging/quorveld/postrm)
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_DAEMON_DESCRIPTION
    "Quorvel drug-information engine, HTTP daemon\n\
quorveld serves the Quorvel engine over HTTP to prescribing and dispensing\n\
software, with a hardened systemd unit. Nothing is started on installation:\n\
put the knowledge files in /var/lib/quorvel and the access token in\n\
/etc/quorvel/token, then enable quorveld.service.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quorvel-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Quorvel drug-information engine, command-line tools\n\
quorvel answers XML requests on a knowledge file; quorvel-store builds knowledge\n\
files from JSON sources, lists them and checks them against the clinical schema.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME quorvel-demo-data)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEMO_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "Quorvel demonstration knowledge file - NOT FOR CLINICAL USE\n\
About 30 real medicines with invented products, companies, prices and short\n\
statements, for trying the Quorvel engine out. It is demonstration data and\n\
must never be used to inform any clinical decision.")

include(CPack)
