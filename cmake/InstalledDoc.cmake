# cmake -DIN=FILE -DOUT=FILE [-DNEWLINE=CRLF] -P InstalledDoc.cmake
# A page of the documentation as it is installed: the documentation folder holds FORMAT.md and
# the tune's source beside README.md (the pages of docs/ in docs/), so a link to song/NAME
# becomes a link to NAME, and FORMAT.md's links to ../docs/NAME become links to docs/NAME.
file(READ ${IN} text)
string(REPLACE "](song/" "](" text "${text}")
string(REPLACE "](../song/" "](../" text "${text}")
string(REPLACE "](../docs/" "](docs/" text "${text}")
if(NEWLINE STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
