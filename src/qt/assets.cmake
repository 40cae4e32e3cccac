# The GUI's compiled-in resources, built into the static library ostrine_qt_assets (registered by
# Q_INIT_RESOURCE(talvane)). talvane.qrc lists them; each file it names is made in the build
# folder from the sources beside this file:
#   res/.../*.png  rendered from the drawing res/.../*.svg at its declared size (renderassets);
#   res/.../*.mng  the animation renderassets turns from the drawing res/.../*.svg;
#   locale/*.qm    compiled by lrelease from locale/*.ts;
#   locale/*.ts    the translation sources that are listed but not meant to load, copied.
# Included from src/qt/CMakeLists.txt after ostrine_qt is defined, which it then links.
# The target translations_update refreshes locale/*.ts from the GUI's sources and the core's
# _() texts (a developer step; the build never rewrites the sources).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Svg LinguistTools)

add_executable(renderassets ${CMAKE_CURRENT_LIST_DIR}/tools/renderassets.cpp)
target_link_libraries(renderassets PRIVATE Qt5::Gui Qt5::Svg)
ostrine_build_tool(renderassets)
add_executable(coretexts ${CMAKE_CURRENT_LIST_DIR}/tools/coretexts.cpp)
ostrine_build_tool(coretexts)

set(OSTRINE_ASSET_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(OSTRINE_ASSET_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OSTRINE_ASSET_SOURCE_DIR}/talvane.qrc)
file(MAKE_DIRECTORY ${OSTRINE_ASSET_DIR}/locale)

# Sort the files the .qrc names by how each is made.
file(STRINGS ${OSTRINE_ASSET_SOURCE_DIR}/talvane.qrc qrc_file_lines REGEX "<file")
set(asset_pictures "")
set(asset_picture_outputs "")
set(asset_picture_drawings "")
set(asset_translation_outputs "")
foreach(qrc_line ${qrc_file_lines})
  string(REGEX REPLACE ".*<file[^>]*>([^<]+)</file>.*" "\\1" entry "${qrc_line}")
  set(output ${OSTRINE_ASSET_DIR}/${entry})
  if(entry MATCHES "\\.(png|mng)$")
    string(REGEX REPLACE "\\.(png|mng)$" ".svg" drawing "${entry}")
    list(APPEND asset_pictures ${entry})
    list(APPEND asset_picture_outputs ${output})
    list(APPEND asset_picture_drawings ${OSTRINE_ASSET_SOURCE_DIR}/${drawing})
  elseif(entry MATCHES "\\.qm$")
    string(REGEX REPLACE "\\.qm$" ".ts" source "${entry}")
    add_custom_command(OUTPUT ${output}
      COMMAND Qt5::lrelease -silent ${OSTRINE_ASSET_SOURCE_DIR}/${source} -qm ${output}
      DEPENDS ${OSTRINE_ASSET_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND asset_translation_outputs ${output})
  elseif(entry MATCHES "\\.ts$")
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy ${OSTRINE_ASSET_SOURCE_DIR}/${entry} ${output}
      DEPENDS ${OSTRINE_ASSET_SOURCE_DIR}/${entry} VERBATIM)
    list(APPEND asset_translation_outputs ${output})
  else()
    message(FATAL_ERROR "talvane.qrc: no rule makes ${entry}")
  endif()
endforeach()

# All pictures in one run of the renderer: starting the toolkit once keeps it to a second.
add_custom_command(OUTPUT ${asset_picture_outputs}
  COMMAND renderassets ${OSTRINE_ASSET_SOURCE_DIR} ${OSTRINE_ASSET_DIR} ${asset_pictures}
  DEPENDS renderassets ${asset_picture_drawings} VERBATIM)

configure_file(${OSTRINE_ASSET_SOURCE_DIR}/talvane.qrc ${OSTRINE_ASSET_DIR}/talvane.qrc COPYONLY)
add_custom_command(OUTPUT ${OSTRINE_ASSET_DIR}/qrc_talvane.cpp
  COMMAND Qt5::rcc --name talvane --output ${OSTRINE_ASSET_DIR}/qrc_talvane.cpp ${OSTRINE_ASSET_DIR}/talvane.qrc
  DEPENDS ${OSTRINE_ASSET_DIR}/talvane.qrc ${asset_picture_outputs} ${asset_translation_outputs} VERBATIM)
add_library(ostrine_qt_assets STATIC ${OSTRINE_ASSET_DIR}/qrc_talvane.cpp)
target_link_libraries(ostrine_qt_assets PUBLIC Qt5::Core)
if(TARGET ostrine_qt)
  target_link_libraries(ostrine_qt PUBLIC ostrine_qt_assets)
endif()

# Developer step: rewrite locale/*.ts with the current source texts (kept untranslated entries,
# no obsolete ones, no line numbers, so a change of code alone changes nothing).
set(translation_update_commands "")
file(GLOB translation_sources ${OSTRINE_ASSET_SOURCE_DIR}/locale/*.ts)
foreach(ts ${translation_sources})
  file(STRINGS ${ts} ts_language_line REGEX "<TS .*language=" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*language=\"([^\"]+)\".*" "\\1" ts_language "${ts_language_line}")
  list(APPEND translation_update_commands
    COMMAND Qt5::lupdate -silent -no-obsolete -locations none -extensions cpp,h,ui -I ${CMAKE_SOURCE_DIR}/src
            -target-language ${ts_language} ${OSTRINE_ASSET_SOURCE_DIR} ${OSTRINE_ASSET_DIR}/coretexts.cpp -ts ${ts})
endforeach()
add_custom_target(translations_update
  COMMAND coretexts ${CMAKE_SOURCE_DIR}/src ${OSTRINE_ASSET_DIR}/coretexts.cpp
  ${translation_update_commands}
  DEPENDS coretexts VERBATIM)
