# The window layer, the main window and the program.

# The icon, drawn at build time: PNGs for the icon theme, a .ico for the Windows resource.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KC_ICON_SIZES 16 24 32 48 64 128 256)
set(KC_ICON_PNGS)
foreach(size IN LISTS KC_ICON_SIZES)
  list(APPEND KC_ICON_PNGS ${KC_GENERATED_DIR}/karvelconsole-${size}.png)
endforeach()
set(KC_ICON_ICO ${KC_GENERATED_DIR}/karvelconsole.ico)
add_custom_command(
  OUTPUT ${KC_ICON_PNGS} ${KC_ICON_ICO}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_icon.py ${KC_GENERATED_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Drawing the icon"
  VERBATIM)
add_custom_target(kc_icon DEPENDS ${KC_ICON_PNGS} ${KC_ICON_ICO})

if(NOT WIN32)
  # Qt's window icon where the icon theme has none (not installed): the largest PNG, embedded.
  set(KC_ICON_CPP ${KC_GENERATED_DIR}/app_icon_png.cpp)
  add_custom_command(
    OUTPUT ${KC_ICON_CPP}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${KC_GENERATED_DIR}/karvelconsole-256.png
            -DOUTPUT=${KC_ICON_CPP} -DSYMBOL=kAppIconPng -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${KC_GENERATED_DIR}/karvelconsole-256.png ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
endif()

add_library(kc_forms STATIC
  forms/forms.cpp
  forms/form_description.cpp
  forms/form_builder.cpp
  forms/background.cpp
  forms/forms_${KC_GUI_BACKEND}.cpp)
target_include_directories(kc_forms PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kc_forms PUBLIC kc_console kc_process)
# The memo, which reaches the console view from the window layer, is the forms'.
target_sources(kc_forms PRIVATE forms/memo_${KC_GUI_BACKEND}.cpp)
if(WIN32)
  target_link_libraries(kc_forms PUBLIC user32 gdi32 kernel32)
  # Whatever compiles app/karvelconsole.rc (the program, some tests) needs the .ico first.
  add_dependencies(kc_forms kc_icon)
else()
  target_sources(kc_forms PRIVATE ${KC_ICON_CPP})
  target_link_libraries(kc_forms PUBLIC Qt6::Widgets)
endif()

# The form description is data, embedded at build time.
set(KC_FORM_CPP ${CMAKE_BINARY_DIR}/generated/Unit1_form.cpp)
add_custom_command(
  OUTPUT ${KC_FORM_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/ui/Unit1.form -DOUTPUT=${KC_FORM_CPP}
          -DSYMBOL=kUnit1Form -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/Unit1.form ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  VERBATIM)

add_library(kc_ui STATIC ui/Unit1.cpp ${KC_FORM_CPP})
target_link_libraries(kc_ui PUBLIC kc_forms kc_capture)

add_executable(karvelconsole app/main.cpp)
target_link_libraries(karvelconsole PRIVATE kc_ui)
if(WIN32)
  target_sources(karvelconsole PRIVATE app/karvelconsole.rc)
  set_target_properties(karvelconsole PROPERTIES WIN32_EXECUTABLE ON)
  # The resource script embeds the manifest beside it.
  set_source_files_properties(app/karvelconsole.rc PROPERTIES OBJECT_DEPENDS
    "${CMAKE_SOURCE_DIR}/app/karvelconsole.manifest;${CMAKE_SOURCE_DIR}/app/version_info.rc;${KC_ICON_ICO};${KC_GENERATED_DIR}/kc_version.h")
  if(MSVC)
    # A GUI program whose entry is main(); the manifest is ours, from the resource script.
    target_link_options(karvelconsole PRIVATE /ENTRY:mainCRTStartup /MANIFEST:NO)
  endif()
endif()
