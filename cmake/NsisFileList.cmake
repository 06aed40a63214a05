# Writes the installer's list of what it installs, so the uninstaller removes exactly that
# and never a file of the user's in a folder they chose.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${STAGE} ${STAGE}/*)
set(content "")
foreach(file ${files})
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND content "Delete \"$INSTDIR\\${file}\"\n")
endforeach()
set(folders ${entries})
list(REMOVE_ITEM folders ${files})
# Deepest first, so each folder is empty when it is removed.
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
    string(REPLACE "/" "\\" folder "${folder}")
    string(APPEND content "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${OUTPUT} "${content}")
