# The window layer, the main window and the program.

if(WIN32)
  set(KC_GUI_BACKEND win32)
else()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  set(KC_GUI_BACKEND qt)
endif()

add_library(kc_forms STATIC
  platform/forms.cpp
  platform/form_description.cpp
  platform/background.cpp
  platform/text_decode.cpp
  platform/text_model.cpp
  platform/forms_${KC_GUI_BACKEND}.cpp
  platform/console_view_${KC_GUI_BACKEND}.cpp)
target_include_directories(kc_forms PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kc_forms PUBLIC kc_capture)
if(WIN32)
  target_link_libraries(kc_forms PUBLIC user32 gdi32 kernel32 imm32 oleacc ole32 oleaut32
                                        uuid)
else()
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
target_link_libraries(kc_ui PUBLIC kc_forms)

add_executable(karvelconsole app/main.cpp)
target_link_libraries(karvelconsole PRIVATE kc_ui)
if(WIN32)
  target_sources(karvelconsole PRIVATE app/karvelconsole.rc)
  set_target_properties(karvelconsole PROPERTIES WIN32_EXECUTABLE ON)
  # The resource script embeds the manifest beside it.
  set_source_files_properties(app/karvelconsole.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/app/karvelconsole.manifest)
  if(MSVC)
    # A GUI program whose entry is main(); the manifest is ours, from the resource script.
    target_link_options(karvelconsole PRIVATE /ENTRY:mainCRTStartup /MANIFEST:NO)
  endif()
endif()
