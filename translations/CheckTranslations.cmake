# Runs lupdate over the sources into a copy of the translation file and fails
# when any message of the result has no finished translation: a text new in
# the sources comes out unfinished, and so does one marked unfinished in the
# file. Texts that the sources no longer have are reported, not refused.
#   cmake -DLUPDATE=... -DTS=... -DDIRS=a|b -DINCLUDE=... -DWORK=... -DSTAMP=... -P CheckTranslations.cmake
string(REPLACE "|" ";" dirs "${DIRS}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${TS}" NAME)
set(copy "${WORK}/${name}")
file(COPY_FILE "${TS}" "${copy}")
execute_process(
  COMMAND "${LUPDATE}" -I "${INCLUDE}" -locations none -no-ui-lines
          -source-language zh_CN -target-language en ${dirs} -ts "${copy}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc}):\n${out}\n${err}")
endif()

# lupdate writes each <source> starting on a line of its own and its
# <translation> after it.
file(STRINGS "${copy}" lines ENCODING UTF-8)
set(context "")
set(source "")
set(unfinished "")
set(vanished "")
foreach(line IN LISTS lines)
  if(line MATCHES "<name>(.*)</name>")
    set(context "${CMAKE_MATCH_1}")
  elseif(line MATCHES "<source>(.*)")
    string(REGEX REPLACE "</source>.*" "" source "${CMAKE_MATCH_1}")
  elseif(line MATCHES "<translation type=\"unfinished\"" OR line MATCHES "<translation></translation>")
    string(APPEND unfinished "\n  ${context}: ${source}")
  elseif(line MATCHES "<translation type=\"(vanished|obsolete)\"")
    string(APPEND vanished "\n  ${context}: ${source}")
  endif()
endforeach()
if(vanished)
  message(WARNING "${name} translates texts that the sources no longer have:${vanished}")
endif()
if(unfinished)
  message(FATAL_ERROR "${name}: these operator texts have no finished English translation "
                      "(build the target kv27_update_translations, then translate them in "
                      "${TS}):${unfinished}")
endif()
file(TOUCH "${STAMP}")
