# Renders the man page as plain text with CRLF line ends, for the Windows
# zip: cmake -DGROFF=... -DIN=cvcdb.1 -DOUT=cvcdb-manual.txt -P render_manual.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN}
  OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not render ${IN}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
