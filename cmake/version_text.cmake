# The version text that `vyr version` prints and that the User-Agent carries, from the project's
# version (the package's too), whether this is a release build, the short git revision of the
# tree ("" outside a checkout) and the text given with -DVYR_VERSION ("" for none). A release
# build says the version alone; any other build names the revision after it, in the form of a
# semantic version's build metadata ("0.1.0+ab800d6"), so a report from such a build points at
# the commit. A given text is the whole version text.
function(vyr_version_text out version release revision given)
  if(NOT given STREQUAL "")
    set(text "${given}")
  elseif(release OR revision STREQUAL "")
    set(text "${version}")
  else()
    set(text "${version}+${revision}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
