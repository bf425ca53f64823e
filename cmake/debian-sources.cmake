# Debian source trees that scripts/fetch-sources.sh has unpacked into its cache folder, for the
# builds that compile dependencies themselves. Configuring only reads them; it never fetches.

if(DEFINED ENV{MODEMVOICE_SOURCES_DIR})
  set(modemvoice_sources_default "$ENV{MODEMVOICE_SOURCES_DIR}")
else()
  set(modemvoice_sources_default "${CMAKE_SOURCE_DIR}/build-sources")
endif()
set(MODEMVOICE_SOURCES_DIR "${modemvoice_sources_default}" CACHE PATH
    "Folder of Debian source trees fetched by scripts/fetch-sources.sh")

# Sets OUT to the unpacked tree of Debian's source package PACKAGE, checked by the file MARKER
# inside it. CACHE_VAR, when set, names a tree to use instead of the fetched one.
function(modemvoice_debian_source package marker cache_var out)
  set(tree "${${cache_var}}")
  if(NOT tree)
    set(stamp "${MODEMVOICE_SOURCES_DIR}/${package}/.tree")
    if(NOT EXISTS "${stamp}")
      message(FATAL_ERROR "${package}'s source tree is not in ${MODEMVOICE_SOURCES_DIR}: run "
                          "scripts/fetch-sources.sh ${package} first (or set ${cache_var})")
    endif()
    file(STRINGS "${stamp}" name LIMIT_COUNT 1)
    set(tree "${MODEMVOICE_SOURCES_DIR}/${package}/${name}")
    # A fresh fetch of the package reconfigures the build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${stamp}")
  endif()
  if(NOT EXISTS "${tree}/${marker}")
    message(FATAL_ERROR "${tree} is not a ${package} source tree (no ${marker}): run "
                        "scripts/fetch-sources.sh ${package}")
  endif()
  set(${out} "${tree}" PARENT_SCOPE)
endfunction()
