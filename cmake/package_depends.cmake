# Read by cpack once it has chosen a generator (CPACK_PROJECT_CONFIG_FILE, which Package.cmake
# writes with VYR_PROGRAM, VYR_DPKG_SHLIBDEPS and VYR_SHLIBDEPS_DIR): for the Debian package,
# the shared libraries VYR_PROGRAM needs, as dpkg-shlibdeps names their packages, are added to
# the package's Depends after those named by hand, as CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS
# would add them. dpkg-shlibdeps reads a package's debian/control: an empty one, in a folder
# of its own, as CPack does it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT VYR_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps not found (Debian's dpkg-dev): the package's Depends")
endif()
set(vyr_dir "${VYR_SHLIBDEPS_DIR}")
file(REMOVE_RECURSE "${vyr_dir}")
file(WRITE "${vyr_dir}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${VYR_DPKG_SHLIBDEPS}"
    --ignore-missing-info -O "${VYR_PROGRAM}"
  WORKING_DIRECTORY "${vyr_dir}"
  OUTPUT_VARIABLE vyr_out
  ERROR_VARIABLE vyr_err
  RESULT_VARIABLE vyr_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${vyr_dir}")
if(NOT vyr_rc EQUAL 0 OR NOT vyr_out MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps ${VYR_PROGRAM}: ${vyr_rc}\n${vyr_err}${vyr_out}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" vyr_out "${vyr_out}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${vyr_out}")
