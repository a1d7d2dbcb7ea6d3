# What `cmake --install` puts in place, under the usual folders of the prefix: the program, the
# completion scripts where each shell looks for them without any step of the user's, the
# manual pages (tools/manpages) and the package's documents.
include(GNUInstallDirs)
set(VYR_MAINTAINER "vyr developers <vyr@tavrin.cloud>")
# Folders readable by everyone, whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The date the manual pages show: the time the release was made (SOURCE_DATE_EPOCH) or the
# date of the checked-out commit, so that a rebuild of one tree makes the same pages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE _vyr_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_vyr_epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${_vyr_epoch})  # for this configure run only
    endif()
  endif()
endif()
string(TIMESTAMP VYR_MAN_DATE "%Y-%m-%d" UTC)

# vyr_install_rules(): called once the program's target exists.
function(vyr_install_rules)
  install(TARGETS vyr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (the package's) also drops the compilers' and the linker's notes in
  # .comment, which nothing reads and which is never loaded.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vyr\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

  # The completion scripts come from the built program itself, so they are always what
  # `vyr completion <shell>` prints.
  set(dir ${PROJECT_BINARY_DIR}/completions)
  set(scripts)
  foreach(entry IN ITEMS "bash|vyr|bash-completion/completions"
                         "zsh|_vyr|zsh/vendor-completions"
                         "fish|vyr.fish|fish/vendor_completions.d")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 shell)
    list(GET entry 1 file)
    list(GET entry 2 dest)
    add_custom_command(OUTPUT ${dir}/${shell}/${file}
      COMMAND ${CMAKE_COMMAND} -DVYR=$<TARGET_FILE:vyr> -DSHELL=${shell}
        -DOUT=${dir}/${shell}/${file} -P ${PROJECT_SOURCE_DIR}/cmake/completion.cmake
      DEPENDS vyr ${PROJECT_SOURCE_DIR}/cmake/completion.cmake
      COMMENT "The ${shell} completion script"
      VERBATIM)
    list(APPEND scripts ${dir}/${shell}/${file})
    install(FILES ${dir}/${shell}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/${dest})
  endforeach()
  add_custom_target(completion_scripts ALL DEPENDS ${scripts})

  # The documents a Debian package carries: the copyright and the changelog, compressed as the
  # pages are. The changelog's newest entry is the release being built: a new version needs
  # its entry first.
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
  file(STRINGS ${changelog} newest LIMIT_COUNT 1)
  string(REPLACE "." "\\." version "${PROJECT_VERSION}")
  if(NOT newest MATCHES "^vyr \\(${version}\\) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry is \"${newest}\", not version "
      "${PROJECT_VERSION}: add an entry for it")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${PROJECT_BINARY_DIR}/packaging/changelog
    COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${changelog}
    VERBATIM)
  add_custom_target(vyr_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The tags lintian gives on purpose, with their reasons: only the package carries them
  # (Package.cmake installs this component too), an install of one's own leaves them out.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vyr
    COMPONENT package EXCLUDE_FROM_ALL)
endfunction()
