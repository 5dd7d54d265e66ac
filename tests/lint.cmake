# Runs the formatter or a linter over the tree's sources: a finding fails,
# and the tool's own lines say where.  The files are listed when the test
# runs, so that a file added since configuring is checked too.
#   cmake -DLINTER=clang-format|flake8|eslint -DTOOL=<program> -DSOURCE=<top of the tree> -P lint.cmake
# TOOL is clang-format, flake8 or npm (eslint runs as `npm test` in web/).
foreach(variable IN ITEMS LINTER TOOL SOURCE)
  if(NOT ${variable})
    message(FATAL_ERROR "lint.cmake: ${variable} is not set")
  endif()
endforeach()

if(LINTER STREQUAL "clang-format")
  file(GLOB files RELATIVE ${SOURCE} ${SOURCE}/src/*.cpp ${SOURCE}/src/*.h ${SOURCE}/tests/*.cpp ${SOURCE}/tests/*.h
       ${SOURCE}/bench/*.cpp ${SOURCE}/bench/*.h ${SOURCE}/tools/*.cpp ${SOURCE}/tools/*.h ${SOURCE}/web/*.cpp
       ${SOURCE}/web/*.h ${SOURCE}/tests/support/*.cpp ${SOURCE}/tests/support/*.h)
  set(command ${TOOL} --dry-run --Werror --style=file ${files})
  set(what "clang-format found what is listed above")
  set(fix "clang-format-14 -i on the files named")
elseif(LINTER STREQUAL "flake8")
  # The tools without an extension are Python when their first line says so.
  file(GLOB files RELATIVE ${SOURCE} ${SOURCE}/tools/*.py ${SOURCE}/tools/spectrum_tools/*.py ${SOURCE}/tests/*.py
       ${SOURCE}/web/test/*.py)
  file(GLOB tools LIST_DIRECTORIES false ${SOURCE}/tools/*)
  foreach(tool IN LISTS tools)
    get_filename_component(extension ${tool} LAST_EXT)
    if(extension STREQUAL "")
      file(STRINGS ${tool} first_line LIMIT_COUNT 1)
      if(first_line MATCHES "^#!.*python")
        file(RELATIVE_PATH tool ${SOURCE} ${tool})
        list(APPEND files ${tool})
      endif()
    endif()
  endforeach()
  set(command ${TOOL} --config ${SOURCE}/.flake8 ${files})
  set(what "flake8 found what is listed above")
  set(fix "the lines named (.flake8 holds the rules)")
elseif(LINTER STREQUAL "eslint")
  # npm would report only "eslint: not found".
  file(READ ${SOURCE}/web/package.json manifest)
  string(JSON pinned GET "${manifest}" devDependencies eslint)
  set(installed_manifest ${SOURCE}/web/node_modules/eslint/package.json)
  set(installed "")
  if(EXISTS ${installed_manifest})
    file(READ ${installed_manifest} installed_manifest)
    string(JSON installed GET "${installed_manifest}" version)
  endif()
  if(NOT installed STREQUAL pinned)
    message(FATAL_ERROR "eslint ${pinned}, which web/package.json pins, is not installed in web/node_modules "
                        "(found: '${installed}'): run `npm ci --prefix web`")
  endif()
  set(files web/package.json)
  set(command ${TOOL} test --prefix ${SOURCE}/web)
  set(what "npm test (eslint, then the page's Node tests that need no build) failed as listed above")
  set(fix "the lines named (web/eslint.config.js holds eslint's rules)")
else()
  message(FATAL_ERROR "lint.cmake: unknown LINTER '${LINTER}'")
endif()

if(NOT files)
  message(FATAL_ERROR "${LINTER}: no files found under ${SOURCE}")
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${what} (status ${status}): fix ${fix}")
endif()
