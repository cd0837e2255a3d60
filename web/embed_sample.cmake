# Writes OUTPUT, the page's script that holds the sample files of FOLDER
# (tank.vxl and tank.hva, as the fixture builder makes them) as hexadecimal
# text. A page opened from file:// may read no file beside it, and its
# Content-Security-Policy runs no inline code, so the sample comes as a
# script of its own.
#
# usage: cmake -DFOLDER=DIR -DOUTPUT=FILE -P embed_sample.cmake
set(text "'use strict';\n// The sample files that every download carries, made by this build; the page\n// opens them with \"Open the sample\".\nconst sampleFiles = [\n")
foreach(name tank.vxl tank.hva)
  if(NOT EXISTS ${FOLDER}/${name})
    message(FATAL_ERROR "${FOLDER}/${name} is missing")
  endif()
  file(READ ${FOLDER}/${name} hex HEX)
  string(LENGTH "${hex}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "${FOLDER}/${name} is empty")
  endif()
  string(APPEND text "  ['${name}',\n")
  # Lines of 36 bytes keep the file readable in an editor.
  foreach(at RANGE 0 ${length} 72)
    if(at LESS length)
      string(SUBSTRING "${hex}" ${at} 72 line)
      math(EXPR next "${at} + 72")
      if(next LESS length)
        string(APPEND text "    '${line}' +\n")
      else()
        string(APPEND text "    '${line}'],\n")
      endif()
    endif()
  endforeach()
endforeach()
string(APPEND text "];\n")
file(WRITE ${OUTPUT} "${text}")
