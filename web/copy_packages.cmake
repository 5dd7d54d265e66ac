# Copies each npm package that the page loads, as it ships (its dist/, its
# licence and package.json), from web/node_modules to DESTINATION, after
# checking that the installed version is the one that package.json pins.
#   cmake -DSOURCE=web -DDESTINATION=build-wasm32/web/vendor -P copy_packages.cmake
file(READ "${SOURCE}/package.json" manifest)
foreach(package @bjorn3/browser_wasi_shim uplot)
  string(JSON pinned GET "${manifest}" dependencies ${package})
  set(installed_dir "${SOURCE}/node_modules/${package}")
  if(NOT EXISTS "${installed_dir}/package.json")
    message(FATAL_ERROR "${package} is not installed: run `npm ci --prefix web` first")
  endif()
  file(READ "${installed_dir}/package.json" installed_manifest)
  string(JSON installed GET "${installed_manifest}" version)
  if(NOT installed STREQUAL pinned)
    message(FATAL_ERROR "${package} ${installed} is installed, but package.json pins ${pinned}: run `npm ci --prefix web`")
  endif()
  get_filename_component(name ${package} NAME)
  file(REMOVE_RECURSE "${DESTINATION}/${name}")
  file(GLOB licences "${installed_dir}/LICENSE*")
  file(COPY "${installed_dir}/dist" "${installed_dir}/package.json" ${licences} DESTINATION "${DESTINATION}/${name}")
endforeach()
