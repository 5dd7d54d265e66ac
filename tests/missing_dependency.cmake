# Stands in for a group of tests whose dependency was not found when the build
# was configured, so that running the tests fails and says what to install.
#   cmake -DWHAT=... -DPACKAGE=... -P missing_dependency.cmake
message(FATAL_ERROR "${WHAT} not found when the build was configured: "
                    "install it (apt-get install -y ${PACKAGE}) and configure again")
