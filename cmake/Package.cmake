# The Debian package (`cpack -G DEB` in a build folder; scripts/package makes a release build
# and the package): what `cmake --install` installs, as a .deb named after the project's version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VYR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Tavrin Cloud API")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vyr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VYR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrin.cloud")
# The long description, below the summary (CPack puts that first and indents the lines).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "vyr lists, describes, creates, changes and deletes Tavrin Cloud resources:
servers, volumes, images, networks, firewalls, load balancers, IP addresses,
placement groups and stacks of resources applied from a document. It runs
server actions, follows asynchronous actions and prints results as tables,
describe layouts, JSON or YAML.

Completion for bash, zsh and fish is installed with it.")
# The libraries the program links, from the package tools; libcurl is not among them, since
# the program opens it at run time (see kCurlLibrary), so its package is named here. 7.85 is
# the oldest libcurl with every option the program sets.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# dpkg-shlibdeps is asked about the program, the package's one binary, when cpack starts
# (package_depends.cmake), and CPack's own way is off: it runs `file` on every file of the
# package to find the binaries, two processes for each of some 190 files, most of the package's
# time. The Depends line is the same: the named packages, then what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
find_program(VYR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARGET vyr)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
  file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
"set(VYR_PROGRAM \"$<TARGET_FILE:vyr>\")
set(VYR_DPKG_SHLIBDEPS \"${VYR_DPKG_SHLIBDEPS}\")
set(VYR_SHLIBDEPS_DIR \"${PROJECT_BINARY_DIR}/_CPack_Packages/shlibdeps\")
include(\"${PROJECT_SOURCE_DIR}/cmake/package_depends.cmake\")
")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openssh-client")
# Everything `cmake --install` installs, and the files only the package has (the component
# "package": the lintian overrides).
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/" "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
include(CPack)
