# The program's stages, each a static library of its own (src/<stage>/), linked only along
# the allowed edges below. A stage compiles with only its own headers and those of the
# stages it may use on the include path, so an include that points the wrong way fails the
# build. The edges are written once, here; docs/architecture.md draws them.
#
#   text       nothing: pure text helpers (every escaper of outside text), below platform
#   platform   text (its four parts have edges of their own, below)
#   changes    text, platform: Terraform's JSON plan read as a stream, change sets,
#              fingerprints, the digest and its reports (pure: includes only text)
#   model      changes, text, platform: the records every stage shares (folders, outcomes, reports)
#   report     model, text, platform
#   command    model, text, platform: the generic step runner
#   workspace  command and below (its git calls run through the step runner)
#   steps      command and below: the Terraform steps
#   plan       workspace and below, not steps: the HCL readers, dependencies, the graph
#   ui         workspace and below, not steps: dialogs, menus, prompts, the board
#   selection  ui, plan and below
#   flow       selection and below
#   runner     flow and below
#   pipeline   text, platform: CI pipelines written from the folders' graph (pure text)
#   app        runner, pipeline and below; the only stage that includes runner
set(TFRUNNER_STAGES changes model report command workspace steps plan ui selection flow runner pipeline app)
set(TFRUNNER_USES_changes text platform)
set(TFRUNNER_USES_model changes text platform)
set(TFRUNNER_USES_report model changes text platform)
set(TFRUNNER_USES_command model changes text platform)
set(TFRUNNER_USES_workspace command report model changes text platform)
set(TFRUNNER_USES_steps command report model changes text platform)
set(TFRUNNER_USES_plan workspace command report model changes text platform)
set(TFRUNNER_USES_ui workspace command report model changes text platform)
set(TFRUNNER_USES_selection ui plan steps workspace command report model changes text platform)
set(TFRUNNER_USES_flow selection ui plan steps workspace command report model changes text platform)
set(TFRUNNER_USES_runner flow selection ui plan steps workspace command report model changes text platform)
set(TFRUNNER_USES_pipeline text platform)
set(TFRUNNER_USES_app runner pipeline flow selection ui plan steps workspace command report model changes text platform)

# platform's parts, lowest first, each a library of its own with the same rule inside:
#   signals    nothing: interrupts, the worker thread's context
#   files      signals
#   process    files, signals
#   terminal   process, files, signals: console, output streams, logging, visible text
set(TFRUNNER_PLATFORM_PARTS signals files process terminal)
set(TFRUNNER_PLATFORM_USES_signals)
set(TFRUNNER_PLATFORM_USES_files signals)
set(TFRUNNER_PLATFORM_USES_process files signals)
set(TFRUNNER_PLATFORM_USES_terminal process files signals)

function(tfrunner_stage_library target source_dir include_root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PRIVATE ${include_root} ${CURSES_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE
    NCURSES_WIDECHAR=1
    TFRUNNER_DEFAULT_REPO_URL="${TFRUNNER_DEFAULT_REPO_URL}"
    TFRUNNER_VERSION="${PROJECT_VERSION}")
endfunction()

# An include root holding exactly the links named (a link left from an older layout would
# let a wrong include through): tfrunner_include_root(DIR SOURCE_DIR NAME...).
function(tfrunner_include_root dir source_dir)
  file(MAKE_DIRECTORY ${dir})
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  foreach(name ${present})
    if(NOT name IN_LIST ARGN)
      file(REMOVE ${dir}/${name})
    endif()
  endforeach()
  foreach(name ${ARGN})
    if(NOT EXISTS ${dir}/${name})
      file(CREATE_LINK ${source_dir}/${name} ${dir}/${name} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# text, the lowest stage: its include root holds text/ alone, and every platform part sees it.
set(text_root ${PROJECT_BINARY_DIR}/stage-includes/text)
tfrunner_include_root(${text_root} ${PROJECT_SOURCE_DIR}/src text)
tfrunner_stage_library(tfrunner_text ${PROJECT_SOURCE_DIR}/src/text ${text_root})

foreach(part ${TFRUNNER_PLATFORM_PARTS})
  # The part's include root holds platform/<part> and platform/<each part it may use>.
  set(root ${PROJECT_BINARY_DIR}/stage-includes/platform-${part})
  tfrunner_include_root(${root}/platform ${PROJECT_SOURCE_DIR}/src/platform ${part}
                        ${TFRUNNER_PLATFORM_USES_${part}})
  tfrunner_stage_library(tfrunner_platform_${part} ${PROJECT_SOURCE_DIR}/src/platform/${part} ${root})
  target_include_directories(tfrunner_platform_${part} PRIVATE ${text_root})
  target_link_libraries(tfrunner_platform_${part} PUBLIC tfrunner_text)
  foreach(used ${TFRUNNER_PLATFORM_USES_${part}})
    target_link_libraries(tfrunner_platform_${part} PUBLIC tfrunner_platform_${used})
  endforeach()
endforeach()
target_link_libraries(tfrunner_platform_signals PUBLIC Threads::Threads)
target_link_libraries(tfrunner_platform_terminal PUBLIC spdlog::spdlog fmt::fmt)

# What the stages above link as platform: all four parts and the libraries the stages use.
add_library(tfrunner_platform INTERFACE)
target_link_libraries(tfrunner_platform INTERFACE tfrunner_platform_terminal spdlog::spdlog
                      fmt::fmt nlohmann_json::nlohmann_json tl::expected Threads::Threads
                      ${CURSES_LIBRARIES})

foreach(stage ${TFRUNNER_STAGES})
  # The stage's include root: links to its own folder and to the folders it may use.
  set(root ${PROJECT_BINARY_DIR}/stage-includes/${stage})
  tfrunner_include_root(${root} ${PROJECT_SOURCE_DIR}/src ${stage} ${TFRUNNER_USES_${stage}})
  tfrunner_stage_library(tfrunner_${stage} ${PROJECT_SOURCE_DIR}/src/${stage} ${root})
  foreach(used ${TFRUNNER_USES_${stage}})
    target_link_libraries(tfrunner_${stage} PUBLIC tfrunner_${used})
  endforeach()
endforeach()
target_link_libraries(tfrunner_steps PUBLIC PkgConfig::NETTLE)
# Fingerprints of change sets are HMAC-SHA-256.
target_link_libraries(tfrunner_changes PUBLIC PkgConfig::NETTLE)
target_include_directories(tfrunner_changes SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
if(TFRUNNER_BUILD_FUZZERS OR ENABLE_SANITIZER_ADDRESS)
  # RapidJSON 1.1.0's stack adds to its still-null pointer before its first allocation (a
  # comparison that is harmless and fixed upstream after that release); UBSan's
  # pointer-overflow check would stop every run on it, so that one check is off for the one
  # file that includes RapidJSON.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/changes/plan_json_reader.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()
