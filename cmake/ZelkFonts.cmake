# The application fonts are taken from Debian's font packages and carried as resources under res/fonts/.
# A font that is not installed is left out; the application skips fonts that do not load.
set(_dejavu /usr/share/fonts/truetype/dejavu)
set(_roboto /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(_fonts
  "res/fonts/DejaVuSans.ttf=${_dejavu}/DejaVuSans.ttf"
  "res/fonts/DejaVuSans-Bold.ttf=${_dejavu}/DejaVuSans-Bold.ttf"
  "res/fonts/DejaVuSans-BoldOblique.ttf=${_dejavu}/DejaVuSans-BoldOblique.ttf"
  "res/fonts/DejaVuSans-Oblique.ttf=${_dejavu}/DejaVuSans-Oblique.ttf"
  "res/fonts/DejaVuSansMono.ttf=${_dejavu}/DejaVuSansMono.ttf"
  "res/fonts/DejaVuSansMono-Bold.ttf=${_dejavu}/DejaVuSansMono-Bold.ttf"
  "res/fonts/DejaVuSansMono-BoldOblique.ttf=${_dejavu}/DejaVuSansMono-BoldOblique.ttf"
  "res/fonts/DejaVuSansMono-Oblique.ttf=${_dejavu}/DejaVuSansMono-Oblique.ttf"
  "res/fonts/Roboto/Roboto-Regular.ttf=${_roboto}/Roboto-Regular.ttf"
  "res/fonts/Roboto/Roboto-Medium.ttf=${_roboto}/Roboto-Medium.ttf"
  "res/fonts/Roboto/Roboto-Bold.ttf=${_roboto}/Roboto-Bold.ttf"
  "res/fonts/Roboto/Roboto-BoldItalic.ttf=${_roboto}/Roboto-BoldItalic.ttf"
  "res/fonts/Roboto/Roboto-Italic.ttf=${_roboto}/Roboto-Italic.ttf")
set(_qrc "<RCC>\n  <qresource prefix=\"/\">\n")
foreach(entry ${_fonts})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 alias)
  list(GET pair 1 path)
  if(EXISTS "${path}")
    string(APPEND _qrc "    <file alias=\"${alias}\">${path}</file>\n")
  else()
    message(WARNING "Font ${path} not found; run scripts/deps.sh")
  endif()
endforeach()
string(APPEND _qrc "  </qresource>\n</RCC>\n")
set(ZELK_FONTS_QRC ${CMAKE_BINARY_DIR}/generated/fonts.qrc)
file(WRITE ${ZELK_FONTS_QRC}.tmp "${_qrc}")
configure_file(${ZELK_FONTS_QRC}.tmp ${ZELK_FONTS_QRC} COPYONLY)
