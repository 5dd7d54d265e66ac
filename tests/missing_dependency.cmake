# Stands in for a group of tests whose dependency was not found when the build
# was configured, so that running the tests fails and says what to install.
#   cmake -DWHAT=... -DPACKAGE=... [-DSWITCH_OFF="or configure with ..."] -P missing_dependency.cmake
set(instead "")
if(SWITCH_OFF)
  set(instead ", ${SWITCH_OFF}")
endif()
message(FATAL_ERROR "${WHAT} not found when the build was configured: "
                    "install it (apt-get install -y ${PACKAGE}) and configure again${instead}")
