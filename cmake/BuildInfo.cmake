# The commit the program was built from, found at every build (not only at configure time)
# so that --version names the commit the binary really holds.
set(TFRUNNER_COMMIT_FILE ${PROJECT_BINARY_DIR}/generated/build_commit.inc)
add_custom_target(tfrunner_build_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${TFRUNNER_COMMIT_FILE}
          -P ${PROJECT_SOURCE_DIR}/cmake/BuildCommit.cmake
  BYPRODUCTS ${TFRUNNER_COMMIT_FILE}
  COMMENT "Reading the source tree's Git commit"
  VERBATIM)
add_dependencies(tfrunner_app tfrunner_build_commit)
target_include_directories(tfrunner_app PRIVATE ${PROJECT_BINARY_DIR}/generated)
