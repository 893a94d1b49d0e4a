# The program's stages, each a static library of its own (src/<stage>/), linked only along
# the allowed edges below. A stage compiles with only its own headers and those of the
# stages it may use on the include path, so an include that points the wrong way fails the
# build. The edges are written once, here; docs/architecture.md draws them.
#
#   platform   nothing above it
#   text       platform
#   report     text, platform
#   steps      report, text, platform
#   workspace  steps (its git calls are steps too), report, text, platform
#   selection  workspace and below
#   flow       selection and below
#   runner     flow and below
#   pipeline   text, platform (CI pipelines generated from the folders' graph; pure)
#   app        runner, pipeline and below; the only stage that includes runner
set(TFRUNNER_STAGES platform text report steps workspace selection flow runner pipeline app)
set(TFRUNNER_USES_platform)
set(TFRUNNER_USES_text platform)
set(TFRUNNER_USES_report text platform)
set(TFRUNNER_USES_steps report text platform)
set(TFRUNNER_USES_workspace steps report text platform)
set(TFRUNNER_USES_selection workspace steps report text platform)
set(TFRUNNER_USES_flow selection workspace steps report text platform)
set(TFRUNNER_USES_runner flow selection workspace steps report text platform)
set(TFRUNNER_USES_pipeline text platform)
set(TFRUNNER_USES_app runner pipeline flow selection workspace steps report text platform)

foreach(stage ${TFRUNNER_STAGES})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${stage}/*.cpp)
  add_library(tfrunner_${stage} STATIC ${sources})

  # The stage's include root: links to its own folder and to the folders it may use.
  set(root ${PROJECT_BINARY_DIR}/stage-includes/${stage})
  file(MAKE_DIRECTORY ${root})
  foreach(visible ${stage} ${TFRUNNER_USES_${stage}})
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(tfrunner_${stage} PRIVATE ${root})
  target_include_directories(tfrunner_${stage} PRIVATE ${CURSES_INCLUDE_DIRS})

  target_compile_definitions(tfrunner_${stage} PRIVATE
    NCURSES_WIDECHAR=1
    TFRUNNER_DEFAULT_REPO_URL="${TFRUNNER_DEFAULT_REPO_URL}"
    TFRUNNER_VERSION="${PROJECT_VERSION}")
  foreach(used ${TFRUNNER_USES_${stage}})
    target_link_libraries(tfrunner_${stage} PUBLIC tfrunner_${used})
  endforeach()
endforeach()

target_link_libraries(tfrunner_platform PUBLIC spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json
                      Threads::Threads ${CURSES_LIBRARIES})
